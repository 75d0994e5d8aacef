// vexa copyout ARCHIVE MEMBER DEST: one member's bytes, as unzip writes
// them, into DEST.
#include "copy_out.hpp"

#include <fcntl.h>

#include <array>
#include <cerrno>

#include "archive_argument.hpp"
#include "child_process.hpp"
#include "status.hpp"
#include "unique_fd.hpp"

namespace {

unique_fd open_with_retry(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return unique_fd(fd);
}

}  // namespace

std::string unzip_member_pattern(std::string_view member) {
  std::string pattern;
  pattern.reserve(member.size() + 8);
  if (member.starts_with('-')) pattern += '\\';
  for (char c : member) {
    if (c == '\\' || c == '*' || c == '?' || c == '[' || c == ']') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

int copy_out(std::string_view archive, std::string_view member, std::string_view destination) {
  const unique_fd dest = open_with_retry(std::string(destination).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!dest) return status::failure;
  const unique_fd null_device = open_with_retry("/dev/null", O_WRONLY);
  if (!null_device) return status::failure;

  const archive_argument path = unzip_archive_argument(archive);
  const std::array<std::string, 4> argv{"unzip", "-p", path.text, unzip_member_pattern(member)};
  child_process unzip = start_program(
      argv, {.standard_output = dest.get(), .standard_error = null_device.get(), .passed_fd = path.fd.get()});
  return status_of(unzip.wait());
}
