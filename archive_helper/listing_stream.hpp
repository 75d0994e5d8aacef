// Reads unzip's listing from a descriptor line by line and writes the
// converted lines to a stream.
#pragma once

#include <cstddef>
#include <cstdio>

// No member line of unzip's comes near this (a name is at most 65,535
// bytes); a longer line is dropped whole and reading goes on after it.
inline constexpr std::size_t longest_line = 256 * 1024;

// Converts everything that reaches `fd` until its end and returns true, or
// returns false when a read fails, the line it cut short dropped. Memory
// stays the same whatever the listing's length: one reused buffer.
bool convert_listing(int fd, std::FILE* out);
