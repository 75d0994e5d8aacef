// Reads and writes at a given offset of a file, and whole writes to a
// stream, each made again when a signal cuts it short.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// One pread(2): the bytes read (0 at the end of the file), or -1.
ssize_t read_at(int fd, void* into, std::size_t size, std::uint64_t at);

// Exactly `size` bytes from `at`; false on an error or an early end.
bool read_exactly_at(int fd, void* into, std::size_t size, std::uint64_t at);

// All `size` bytes at `at`; false, with errno set, when that failed.
bool write_all_at(int fd, const void* data, std::size_t size, std::uint64_t at);

// All `size` bytes where the descriptor stands (a pipe, a FIFO, a device);
// false, with errno set, when that failed. A reader that does not read
// holds the write; an interruption of the program's ends that wait.
bool write_all(int fd, const void* data, std::size_t size);
