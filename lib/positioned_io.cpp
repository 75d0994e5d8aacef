/*
 * Loops over pread, pwrite and write until the whole size is moved, since each call may move fewer
 * bytes than asked. The positioned calls leave the descriptor's own offset alone, while write_all
 * advances it.
 */
#include "positioned_io.hpp"

#include <unistd.h>

#include <cerrno>

#include "interruption.hpp"
#include "retry.hpp"

ssize_t read_at(int fd, void* into, std::size_t size, std::uint64_t at) {
  return retry_on_eintr([&] { return ::pread(fd, into, size, static_cast<off_t>(at)); });
}

bool read_exactly_at(int fd, void* into, std::size_t size, std::uint64_t at) {
  auto* bytes = static_cast<char*>(into);
  for (std::size_t done = 0; done < size;) {
    const ssize_t got = read_at(fd, bytes + done, size - done, at + done);
    // Zero is the end of the file before `size` bytes came; errno is not set for that case.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all_at(int fd, const void* data, std::size_t size, std::uint64_t at) {
  const auto* bytes = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote =
        retry_on_eintr([&] { return ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(at + done)); });
    if (wrote < 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t wrote = retry_unless_interrupted([&] { return ::write(fd, bytes, size); });
    if (wrote <= 0) {
      // A write that returns 0 sets no errno, so EIO is given to keep the promise that false comes
      // with errno set.
      if (wrote == 0) errno = EIO;
      return false;
    }
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}
