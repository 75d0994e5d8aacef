// How vexa describes a new member: its name exactly as given, and what it
// says of the file or folder it stands for.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "vexa/zip/central_directory.hpp"
#include "vexa/zip/zip_fields.hpp"

struct member_description {
  std::string name;  // as stored
  bool folder = false;
  std::uint8_t host = unix_host;  // the system it is made on
  std::uint32_t external_attributes = 0;
  std::uint16_t flags = 0;  // the UTF-8 flag, where it applies
  time_t time = 0;          // of its last change
  // Whether it carries the time in an extended timestamp field too.
  bool timestamp_field = false;
  // Extra fields that belong to its name rather than to its bytes: a
  // replaced member's Unicode Path and Unicode Comment fields.
  std::string name_fields;
  std::string comment;
};

// A new member `name` for a file like `about`: made on Unix, with its
// permission bits and modification time. A name that is valid UTF-8 and
// not plain ASCII gets the UTF-8 flag, as 7-Zip, Java and Python store
// one; any other is stored as its bytes, which unzip shows as they are.
member_description describe_file(std::string_view name, const struct stat& about);

// The same, for a member that takes the place of `replaced` under its
// stored name. unzip translates a name that is not plain ASCII after the
// rules of the system it was made on (a DOS code page's, say), so the
// replacement keeps the old member's system where that is not Unix, and
// the name shows as it did; it then carries the DOS read-only attribute
// where the owner may not write, in place of the mode. Extra fields of
// the old member go, since they speak of the old bytes, but for those of
// its name (the Unicode Path and Comment fields), which stay with it, and
// so do its UTF-8 flag and its comment.
member_description describe_replacement(const directory_entry& replaced, const struct stat& about);

// A new folder entry `entry` (ending in '/'): made on Unix, with the
// permission bits `mode`, changed at `time`.
member_description describe_folder(std::string_view entry, mode_t mode, time_t time);

// The DOS date and time of `time`, in local time to 2 seconds: clamped to
// 1980 to 2107, never wrapped (2150 is not 2022). Info-ZIP's zip clamps
// the early end the same way.
struct dos_time {
  std::uint16_t time;
  std::uint16_t date;
};
dos_time dos_time_of(time_t time);
