// How vexa stores a new member: its name exactly as given, and what it says
// of the file or folder it stands for.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <string_view>

#include "header_fixes.hpp"

// Adds `name` with the bytes of `data`, or a folder entry `name` (which
// ends in '/'). A name that is valid UTF-8 and not plain ASCII is stored
// with the UTF-8 flag, as 7-Zip, Java and Python store one; any other is
// stored as its bytes, which unzip shows as they are; the flag goes on
// through `fixes` (header_fixes.hpp). Returns the new member's index, or
// -1; on failure `data` is still the caller's.
zip_int64_t add_new_member(zip_t* zip, std::string_view name, zip_source_t* data, header_fixes& fixes);
zip_int64_t add_new_folder(zip_t* zip, std::string_view entry, header_fixes& fixes);

// The system that a member replacing the one at `index` is made on. unzip
// translates a name that is not plain ASCII after the rules of the system
// it was made on (a DOS code page's, say), so a replacement keeps the old
// member's system where that is not Unix, and the name shows as it did;
// otherwise it is made on Unix, which stores permission bits.
zip_uint8_t replacement_system(zip_t* zip, zip_uint64_t index);

// The member at `index` made a file of system `host` with the modification
// time of `about` (as a DOS time, clamped to 1980 to 2107, and, on Unix, in
// UTC in an extended timestamp field) and, on Unix, its permission bits (elsewhere the DOS
// read-only attribute where the owner may not write); deflated when
// `deflate` says so and else stored, and not encrypted. Extra fields that
// a member it replaces had are dropped, since they are not true of the new
// bytes; but those of its name (the Unicode Path and Comment fields, which
// libzip reads as `fixes` has them disguised) stay with the name.
bool describe_file(zip_t* zip, zip_uint64_t index, const struct stat& about, bool deflate, zip_uint8_t host,
                   const header_fixes& fixes);

// The member at `index` made a Unix folder with permission bits `mode`,
// changed at `time`.
bool describe_folder(zip_t* zip, zip_uint64_t index, mode_t mode, time_t time);
