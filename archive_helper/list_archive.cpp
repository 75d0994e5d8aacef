// vexa list ARCHIVE: the archive's members as ls -l lines on standard output.
#include "list_archive.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "archive_argument.hpp"
#include "info_zip.hpp"
#include "listing_stream.hpp"
#include "pipe_reading.hpp"
#include "status.hpp"
#include "unique_fd.hpp"

namespace {

constexpr int unzip_warning = 1;

int listing_status(bool read_whole, const child_outcome& unzip) {
  if (unzip.how == child_outcome::end::not_started || !read_whole) return status::failure;
  const int unzip_status = status_of(unzip);
  return unzip_status == unzip_warning ? status::success : unzip_status;
}

}  // namespace

int list_archive(std::string_view archive) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return status::failure;
  unique_fd read_end(ends[0]);
  unique_fd write_end(ends[1]);
  widen_pipe(read_end.get());

  const archive_argument path = unzip_archive_argument(archive);
  const std::array<std::string, 3> arguments{"-Z", "-l", path.text};
  child_process unzip = start_unzip(arguments, {.standard_output = write_end.get(), .passed_fd = path.fd.get()});
  // Only the child may hold the write end, or the pipe would never end.
  write_end.reset();
  if (!unzip.started()) return status::failure;

  const bool read_whole = convert_listing(read_end.get(), stdout, stderr);
  read_end.reset();
  return listing_status(read_whole, unzip.wait());
}
