// Ownership of one file descriptor: closed once, on every path.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "retry.hpp"

class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) noexcept : fd_(fd) {}
  unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  unique_fd& operator=(unique_fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // close(2) is not retried when a signal cuts it short: Linux frees the
  // descriptor even then, and a retry could close one that another open has
  // since been given.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// open(2), close-on-exec, made again when a signal cuts it short.
inline unique_fd open_file(const char* path, int flags, mode_t mode = 0) {
  return unique_fd(retry_on_eintr([&] { return ::open(path, flags | O_CLOEXEC, mode); }));
}

// A pipe whose two ends are close-on-exec; both empty when it failed.
struct pipe_ends {
  unique_fd read;
  unique_fd write;
};
inline pipe_ends make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  return {unique_fd(ends[0]), unique_fd(ends[1])};
}

// The name under which a child that inherits `fd` opens the same file.
inline std::string descriptor_path(int fd) { return "/dev/fd/" + std::to_string(fd); }
