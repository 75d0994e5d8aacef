/*
 * Builds and recognizes work file names. Creation draws random letters, computes a CRC over the
 * archive's file name and those letters, and opens the result exclusively; recognition takes the
 * letters out of a candidate name and computes the same CRC again. Both sides share prefix_of and
 * check_of, so a change to either also changes which leftovers are found and removed.
 */
#include "work_file_name.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t longest_file_name = 255;
constexpr std::string_view tag = ".vexa-";
constexpr std::size_t random_size = 6;
constexpr std::size_t check_size = 8;
// What follows NAME: the tag, R, '-', C.
constexpr std::size_t suffix_size = tag.size() + random_size + 1 + check_size;
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// How many names are tried before creating the file counts as failed.
constexpr int attempts = 100;

// NAME as it stands in the work file's name: cut to fit, and never inside
// a UTF-8 character, which a file system that checks names would refuse.
std::string_view name_part(std::string_view name) {
  // The 1 is the leading dot and the suffix takes 6 + 6 + 1 + 8 = 21 bytes, which leaves 233 for
  // NAME.
  const std::size_t room = longest_file_name - 1 - suffix_size;
  if (name.size() <= room) return name;
  // The name is longer than room here, so name[cut] exists: it is the first byte dropped. While it
  // continues a character, the cut moves back, to end before that character's lead byte.
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
  return name.substr(0, cut);
}

std::string check_of(std::string_view name, std::string_view random) {
  uLong crc = crc32(0, nullptr, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(random.data()), static_cast<uInt>(random.size()));
  char hex[check_size + 1];
  // Zero-padded to eight digits, since is_work_file_of counts on a fixed width.
  std::snprintf(hex, sizeof hex, "%08lx", crc & 0xffffffffUL);
  return hex;
}

std::string prefix_of(std::string_view name) {
  std::string prefix(".");
  prefix += name_part(name);
  prefix += tag;
  return prefix;
}

bool random_part(std::string& random) {
  unsigned char bytes[random_size];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
  random.clear();
  for (const unsigned char byte : bytes) random += alphabet[byte % alphabet.size()];
  return true;
}

}  // namespace

unique_fd create_work_file(const fs::path& archive, fs::path& path) {
  const std::string name = archive.filename().native();
  std::string random;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (!random_part(random)) return {};
    path = archive.parent_path() / (prefix_of(name) + random + '-' + check_of(name, random));
    // O_EXCL makes a name already in use fail with EEXIST, the one error that earns another draw;
    // any other ends the attempts at once.
    unique_fd fd = open_file(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd || errno != EEXIST) return fd;
  }
  return {};
}

bool is_work_file_of(const fs::path& archive, std::string_view name) {
  const std::string whole = archive.filename().native();
  const std::string prefix = prefix_of(whole);
  // The exact length comes first, so that the fixed offsets below stay inside the name. For a.zip
  // the prefix takes 12 bytes and the whole 27, with the '-' at offset 18.
  if (name.size() != prefix.size() + random_size + 1 + check_size || !name.starts_with(prefix)) return false;
  const std::string_view random = name.substr(prefix.size(), random_size);
  if (random.find_first_not_of(alphabet) != std::string_view::npos || name[prefix.size() + random_size] != '-')
    return false;
  return name.substr(prefix.size() + random_size + 1) == check_of(whole, random);
}

void remove_leftover_work_files(const fs::path& archive) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(archive.parent_path(), error)) {
    if (!is_work_file_of(archive, entry.path().filename().native())) continue;
    // is_regular_file follows links, so a link to a regular file is ruled out by the second test.
    if (entry.is_regular_file(error) && !entry.is_symlink(error)) fs::remove(entry.path(), error);
  }
}
