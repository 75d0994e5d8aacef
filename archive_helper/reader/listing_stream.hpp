// Reads unzip's listing from a descriptor line by line, writes the converted
// member lines to one stream and unzip's messages to another.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>

#include "shared/shown_names.hpp"

// No member line of unzip's comes near this (a name is at most 65,535
// bytes); a longer line is dropped whole and reading goes on after it.
inline constexpr std::size_t longest_line = 256 * 1024;

// Converts everything that reaches `fd` until its end and returns true, or
// returns false when a read fails, the line it cut short dropped. Member
// lines go to `out` converted; a line that is neither a member nor the
// listing's frame is one of unzip's messages ("End-of-central-directory
// signature not found", a warning of extra bytes), which unzip writes to
// its standard output, and goes to `messages` as it came. Memory stays the
// same whatever the listing's length: one reused buffer.
//
// Where `names` gives names of vexa's own, the member lines end in them,
// and are held to the end: only when unzip's member lines are as many as
// the central directory's entries, and unzip read the archive they come
// from, are they the same members, one to one; otherwise the lines go out
// with unzip's names.
struct own_names {
  const shown_names* shown = nullptr;
  // Asked once unzip's output has ended.
  std::function<bool()> read_by_unzip;
};
bool convert_listing(int fd, std::FILE* out, std::FILE* messages, const own_names& names = {});
