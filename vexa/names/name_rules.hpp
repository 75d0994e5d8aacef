// Which new names vexa lets into an archive: a path inside the archive's
// tree, as unzip extracts one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest name a ZIP entry holds: its length is a 16-bit field.
inline constexpr std::size_t longest_entry_name = 65535;

// The longest stored name that unzip 6.0 lists and extracts whole: it
// reads a name into a buffer of PATH_MAX bytes, its NUL among them, and
// cuts a longer one ("filename too long--truncating"), which neither list
// nor any command would reach by its name again.
inline constexpr std::size_t longest_shown_name = 4095;

// Whether a new entry (a folder's with its '/') is one unzip shows whole.
constexpr bool is_shown_whole(std::string_view entry) { return entry.size() <= longest_shown_name; }

// A MEMBER or a DIR that names something inside the archive's tree: not
// empty, not absolute, and without an empty, "." or ".." component, and
// one that an entry can hold (a folder's with its '/'). A member must not
// end in '/', which would make it a folder; a folder may (folder_entry
// gives it its one '/').
bool is_member_name(std::string_view member);
bool is_folder_name(std::string_view folder);

// Whether every byte of `text` is below 0x80.
bool is_plain_ascii(std::string_view text);

// Whether `text` is well-formed UTF-8: no overlong form, no surrogate,
// nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// A folder's entry name: DIR with its one trailing '/'.
std::string folder_entry(std::string_view folder);
