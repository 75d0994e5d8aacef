// Reads unzip's listing from a descriptor line by line, writes the converted
// member lines to one stream and unzip's messages to another.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "listing_line.hpp"
#include "vexa/names/caret_notation.hpp"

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
// Where `names` gives a name of vexa's own for a member line, the line
// ends in it, and goes out as soon as unzip's does; any other keeps unzip's
// name, with the control characters unzip leaves raw (DEL, C1) written in
// the notation.
struct line_name_source {
  // Asked for each member line in turn with what the line says of its
  // entry; the name lasts until the next call, null for unzip's own.
  std::function<const std::string*(const member_fields&)> name_for;
  // The C1 controls that unzip's own names may hold raw (caret_notation.hpp).
  c1_controls c1 = c1_controls::bytes;
  // Where unzip was handed the archive as /dev/fd/N (`passed`), the name
  // the user gave it, which unzip's messages then show in its place.
  std::string_view passed;
  std::string_view given;
};
bool convert_listing(int fd, std::FILE* out, std::FILE* messages, const line_name_source& names = {});
