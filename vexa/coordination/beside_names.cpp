/*
 * Builds a hidden sibling path from an archive's file name and a word, and clears a leftover at
 * such a path once its type and owner pass.
 */
#include "beside_names.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "archive_writers.hpp"
#include "vexa/zip/crc32.hpp"

namespace {

constexpr std::size_t longest_file_name = 255;
constexpr std::size_t check_size = 8;

}  // namespace

std::string_view cut_to_fit(std::string_view name, std::size_t room) {
  if (name.size() <= room) return name;
  // name[cut] is the first byte dropped; while it continues a UTF-8 character, the cut moves back
  // to that character's lead byte.
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
  return name.substr(0, cut);
}

std::filesystem::path beside_name(const std::filesystem::path& archive, std::string_view word) {
  const std::string name = archive.filename().native();
  char check[check_size + 1];
  std::snprintf(check, sizeof check, "%08x", static_cast<unsigned>(crc32_of(word, crc32_of(name))));
  const std::size_t tag_size = std::string_view(".vexa-").size() + word.size() + 1;
  std::string hidden(".");
  // With a four-byte word the tag takes 11 bytes, leaving the name 255 - 1 - 11 - 8 = 235.
  hidden.append(cut_to_fit(name, longest_file_name - 1 - tag_size - check_size));
  hidden.append(".vexa-").append(word).append("-").append(check);
  return archive.parent_path() / hidden;
}

bool remove_writers_leftover(const std::filesystem::path& path, int archive_fd, const struct stat& about) {
  struct stat left {};
  // lstat does not follow a link, so one fails the regular-file test below; an absent path counts
  // as gone.
  if (::lstat(path.c_str(), &left) != 0) return errno == ENOENT;
  const bool a_writers = left.st_uid == ::geteuid() || left.st_uid == 0 || left.st_uid == about.st_uid ||
                         may_write(left.st_uid, archive_fd, about);
  return S_ISREG(left.st_mode) && a_writers && ::unlink(path.c_str()) == 0;
}
