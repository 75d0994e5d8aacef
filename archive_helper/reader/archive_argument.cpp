/*
 * Settles which file an archive path means, trying it as given, then with .zip and .ZIP, and words
 * it as an unzip argument: a descriptor path, or the name with a leading '-' guarded.
 */
#include "archive_argument.hpp"

#include <fcntl.h>

#include "shared/info_zip.hpp"

namespace {

bool holds_control_character(std::string_view path) {
  for (const char c : path) {
    // Without the cast, bytes from 0x80 up would count as control characters where char is signed.
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

std::string safe_name(std::string_view path) {
  if (path.starts_with('-')) return "./" + std::string(path);
  return std::string(path);
}

// O_NONBLOCK: a FIFO must not hold vexa at its open.
unique_fd open_first_of_names(std::string_view path) {
  for (const char* suffix : {"", ".zip", ".ZIP"}) {
    std::string name(path);
    name += suffix;
    if (unique_fd fd = open_file(name.c_str(), O_RDONLY | O_NONBLOCK)) return fd;
  }
  return {};
}

}  // namespace

bool holds_pattern(std::string_view path) { return path.find_first_of("*?[") != std::string_view::npos; }

archive_argument find_archive(std::string_view path, archive_naming naming) {
  archive_argument found;
  found.fd = open_first_of_names(path);
  if (!found.fd) {
    // As a wildcard, such a path could match some other archive, so it gets a failing status here.
    if (holds_pattern(path)) found.status = unzip_status::no_archive;
    found.text = safe_name(path);
    return found;
  }
  if (::fstat(found.fd.get(), &found.about) != 0 || !S_ISREG(found.about.st_mode)) {
    found.status = unzip_status::no_archive;
    return found;
  }
  found.by_descriptor = naming == archive_naming::by_descriptor || holds_pattern(path) || holds_control_character(path);
  found.text = found.by_descriptor ? descriptor_path(found.fd.get()) : safe_name(path);
  return found;
}
