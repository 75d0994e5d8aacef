// Reading a child's long output from a pipe without waking for each of
// the many small writes it makes.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Room for the child to write on while the reader pauses; set on a pipe
// where the system allows it (a user's pipe quota spent leaves the
// default, which serves).
inline constexpr int pipe_room = 1024 * 1024;
void widen_pipe(int fd);

// read(2), made again when a signal cuts it short.
ssize_t read_some(int fd, char* into, std::size_t size);

// Called after each read of `got` bytes of the `wanted`, `total` read in
// all: once the output has shown itself long, a read that found the pipe
// nearly empty is followed by a short pause that lets it fill. A short
// output is read as it comes and never waits.
void pace_reading(std::size_t got, std::size_t wanted, std::size_t total);
