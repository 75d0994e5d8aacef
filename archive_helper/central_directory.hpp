// What libzip does not tell of an archive, read off its central directory:
// what stands before its first member (the program of a self-extracting
// archive, say), which a rewrite must keep, and whether libzip may keep
// its first members as they are.
#pragma once

#include <cstdint>
#include <optional>

struct directory_survey {
  // The offset of the first local header; without members, of the central
  // directory.
  std::uint64_t leading_size = 0;
  // Whether a member has the UTF-8 flag on a name and comment of plain
  // ASCII. libzip drops the flag from such a member's central header as
  // it writes it, so the local header, if kept, would disagree with it,
  // and unzip warns of the mismatch.
  bool flags_plain_ascii_as_utf8 = false;
};

// nullopt when the end of the central directory cannot be found or the
// directory cannot be read.
std::optional<directory_survey> survey_central_directory(int archive_fd, std::uint64_t archive_size);
