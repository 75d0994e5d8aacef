// Descriptors 0, 1 and 2 as a program must find them. A program started
// with one of them closed would hand that number to the next file it
// opens, and then write its output, or let a child write, into that file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// Opens /dev/null on each of 0, 1 and 2 that is closed, as OpenBSD's and
// GNU's tools do; false when one could not be opened so.
inline bool open_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, the lower ones being open.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}
