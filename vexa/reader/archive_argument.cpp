#include "archive_argument.hpp"

#include <fcntl.h>

#include "vexa/names/caret_notation.hpp"
#include "vexa/status.hpp"

namespace {

// Whether unzip would read `path` as a wildcard pattern.
bool holds_pattern(std::string_view path) { return path.find_first_of("*?[") != std::string_view::npos; }

std::string safe_name(std::string_view path) {
  if (path.starts_with('-')) return "./" + std::string(path);
  return std::string(path);
}

// The first of the names that opens and is no folder, which unzip passes
// over too; `folder_seen` tells whether one was. O_NONBLOCK: a FIFO must not
// hold vexa at its open.
unique_fd open_first_of_names(std::string_view path, archive_argument& found, bool& folder_seen) {
  for (const char* suffix : {"", ".zip", ".ZIP"}) {
    std::string name(path);
    name += suffix;
    unique_fd fd = open_file(name.c_str(), O_RDONLY | O_NONBLOCK);
    if (!fd) continue;
    if (::fstat(fd.get(), &found.about) != 0) return {};
    if (!S_ISDIR(found.about.st_mode)) {
      found.opened = std::move(name);
      return fd;
    }
    folder_seen = true;
  }
  return {};
}

}  // namespace

archive_argument find_archive(std::string_view path, archive_naming naming) {
  archive_argument found;
  bool folder_seen = false;
  found.fd = open_first_of_names(path, found, folder_seen);
  if (!found.fd) {
    if (holds_pattern(path) || folder_seen) found.status = unzip_status::no_archive;
    found.text = safe_name(path);
    return found;
  }
  if (!S_ISREG(found.about.st_mode)) {
    found.status = unzip_status::no_archive;
    return found;
  }
  found.by_descriptor = naming == archive_naming::by_descriptor || holds_pattern(path) || holds_control_character(path);
  found.text = found.by_descriptor ? descriptor_path(found.fd.get()) : safe_name(path);
  return found;
}
