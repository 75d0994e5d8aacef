#include "archive_argument.hpp"

#include <fcntl.h>

namespace {

bool holds_pattern(std::string_view path) { return path.find_first_of("*?[") != std::string_view::npos; }

}  // namespace

archive_argument unzip_archive_argument(std::string_view path) {
  if (holds_pattern(path)) {
    if (unique_fd fd = open_file(std::string(path).c_str(), O_RDONLY)) {
      std::string text = descriptor_path(fd.get());
      return {std::move(text), std::move(fd)};
    }
  }
  if (path.starts_with('-')) return {"./" + std::string(path), {}};
  return {std::string(path), {}};
}
