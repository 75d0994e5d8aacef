// A stretch of a file read a window at a time, so that many small reads
// that lie close together cost one pread(2), and memory stays the same
// whatever the stretch's size. Where the reads lie far apart (the local
// headers of large members), a window holds little more than what was
// asked: a window's worth would be read for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class file_window {
 public:
  // The `size` bytes of `fd` from `start` on.
  file_window(int fd, std::uint64_t start, std::uint64_t size) : fd_(fd), start_(start), size_(size) {}
  // The `length` bytes from `at` on (counted from `start`), inside the
  // stretch; valid until the next call, and empty when they cannot be read.
  std::string_view bytes(std::uint64_t at, std::size_t length);

 private:
  static constexpr std::size_t window = 64 * 1024;
  static constexpr std::size_t glimpse = 4 * 1024;
  int fd_;
  std::uint64_t start_;
  std::uint64_t size_;
  std::string held_;
  std::uint64_t held_at_ = 0;
  std::uint64_t last_at_ = 0;  // where the last read began
};
