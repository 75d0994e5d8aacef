// The archive path as unzip must be given it to open exactly that file.
#include "archive_argument.hpp"

#include <fcntl.h>

#include <cerrno>

namespace {

bool holds_pattern(std::string_view path) { return path.find_first_of("*?[") != std::string_view::npos; }

unique_fd open_for_reading(std::string_view path) {
  const std::string name(path);
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return unique_fd(fd);
}

}  // namespace

archive_argument unzip_archive_argument(std::string_view path) {
  // A path such as "a[1].zip" goes as "/dev/fd/5" when it opens as descriptor 5; the result owns
  // that descriptor, which must stay open until unzip has it. If the open fails, the path is
  // passed by name.
  if (holds_pattern(path)) {
    if (unique_fd fd = open_for_reading(path)) {
      std::string text = "/dev/fd/" + std::to_string(fd.get());
      return {std::move(text), std::move(fd)};
    }
  }
  // "-a.zip" becomes "./-a.zip", which cannot pass for an option.
  if (path.starts_with('-')) return {"./" + std::string(path), {}};
  return {std::string(path), {}};
}
