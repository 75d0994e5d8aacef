/*
 * Creates a writer's work file beside its archive and clears away those that earlier runs left
 * behind. The file made now has one fixed name per archive, while older ones are recognised by
 * rebuilding the prefix and checksum their names must carry. Creating and sweeping both rely on
 * the caller's lock, since each may unlink the fixed name.
 */
#include "work_file_name.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <system_error>

#include "vexa/coordination/beside_names.hpp"
#include "vexa/zip/crc32.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t longest_file_name = 255;
constexpr std::string_view tag = ".vexa-";
constexpr std::size_t random_size = 6;
constexpr std::size_t check_size = 8;
// What follows NAME: the tag, R, '-', C.
constexpr std::size_t suffix_size = tag.size() + random_size + 1 + check_size;
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string check_of(std::string_view name, std::string_view random) {
  char hex[check_size + 1];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(crc32_of(random, crc32_of(name))));
  return hex;
}

std::string prefix_of(std::string_view name) {
  std::string prefix(".");
  // The cut leaves 233 bytes for the name: 255 less the leading dot and the 21 bytes of the
  // suffix.
  prefix += cut_to_fit(name, longest_file_name - 1 - suffix_size);
  prefix += tag;
  return prefix;
}

}  // namespace

unique_fd create_work_file(const fs::path& archive, fs::path& path) {
  path = beside_name(archive, work_file_word);
  unique_fd fd = open_file(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  // A leftover that the sweep could not take: the lock says it is nobody's.
  if (!fd && errno == EEXIST && ::unlink(path.c_str()) == 0)
    fd = open_file(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  return fd;
}

bool is_work_file_of(const fs::path& archive, std::string_view name) {
  const std::string whole = archive.filename().native();
  const std::string prefix = prefix_of(whole);
  // The exact length is tested first, so the substr and index below stay within the name.
  if (name.size() != prefix.size() + random_size + 1 + check_size || !name.starts_with(prefix)) return false;
  const std::string_view random = name.substr(prefix.size(), random_size);
  if (random.find_first_not_of(alphabet) != std::string_view::npos || name[prefix.size() + random_size] != '-')
    return false;
  // The checksum covers the uncut name, which tells apart two long names that share their first
  // 233 bytes.
  return name.substr(prefix.size() + random_size + 1) == check_of(whole, random);
}

void remove_leftover_work_files(const fs::path& archive) {
  (void)::unlink(beside_name(archive, work_file_word).c_str());
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(archive.parent_path(), error)) {
    if (!is_work_file_of(archive, entry.path().filename().native())) continue;
    // is_regular_file follows links, so a link to a regular file needs the second test to be left
    // alone.
    if (entry.is_regular_file(error) && !entry.is_symlink(error)) fs::remove(entry.path(), error);
  }
}
