// Which new names vexa lets into an archive: a path inside the archive's
// tree, as unzip extracts one.
#pragma once

#include <string>
#include <string_view>

// A MEMBER or a DIR that names something inside the archive's tree: not
// empty, not absolute, and without an empty, "." or ".." component. A
// member must not end in '/', which would make it a folder; a folder may
// (folder_entry gives it its one '/').
bool is_member_name(std::string_view member);
bool is_folder_name(std::string_view folder);

// Whether every byte of `text` is below 0x80.
bool is_plain_ascii(std::string_view text);

// A folder's entry name: DIR with its one trailing '/'.
std::string folder_entry(std::string_view folder);
