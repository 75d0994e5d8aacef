#include "copyout_request.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "lib/file_facts.hpp"
#include "lib/interruption.hpp"
#include "lib/retry.hpp"
#include "reading_guard.hpp"
#include "vexa/status.hpp"

namespace {

// Opened without truncating it, so that a DEST that is the archive is left
// whole. A FIFO's open waits for a reader; an interruption ends that wait.
std::optional<destination> open_destination(std::string_view path) {
  const std::string name(path);
  destination dest;
  dest.fd =
      unique_fd(retry_unless_interrupted([&] { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666); }));
  if (!dest.fd || ::fstat(dest.fd.get(), &dest.about) != 0) return std::nullopt;
  return dest;
}

}  // namespace

opened_request open_request(std::string_view archive, std::string_view member, std::string_view destination_path) {
  archive_argument found = find_archive(archive, archive_naming::by_descriptor);
  std::optional<destination> dest = open_destination(destination_path);
  if (!dest) return {.status = status::failure, .request = std::nullopt};
  if (found.fd && same_file(found.about, dest->about)) return {.status = status::failure, .request = std::nullopt};
  // An empty DEST is left as it is: ext4 takes a file truncated to nothing
  // for one being replaced, and writes all of it out at its close, which
  // would hold copyout up for a quarter of a second a GiB.
  if (dest->regular() && dest->about.st_size > 0 && !truncate_to(dest->fd.get(), 0))
    return {.status = status::failure, .request = std::nullopt};
  if (found.status != status::success) return {.status = found.status, .request = std::nullopt};
  unique_fd null_device = open_file("/dev/null", O_WRONLY);
  if (!null_device) return {.status = status::failure, .request = std::nullopt};
  guard_reading(found);
  return {.status = status::success,
          .request = copyout_request{.archive = std::move(found),
                                     .archive_name = archive,
                                     .member = member,
                                     .dest = std::move(*dest),
                                     .reading = name_reading_from_environment(),
                                     .null_device = std::move(null_device)}};
}

bool truncate_to(int fd, std::uint64_t size) {
  return retry_on_eintr([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) == 0;
}

// A DEST that is empty already is not truncated: ext4 takes a file
// truncated to nothing for one being replaced, and writes all of it out
// at its close.
bool empty_for_next_writer(int fd) {
  struct stat about {};
  if (::fstat(fd, &about) != 0 || (about.st_size > 0 && !truncate_to(fd, 0))) return false;
  return ::lseek(fd, 0, SEEK_SET) == 0;
}
