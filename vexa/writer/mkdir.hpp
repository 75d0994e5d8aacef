// vexa mkdir ARCHIVE DIR: the folder entry DIR/ added, with the mode that
// mkdir(1) would give a new folder and the time of now.
#pragma once

#include <string_view>

// Returns 0, also when the entry is there already; status::usage for a new
// DIR outside the archive's tree; status::conflict when a file holds DIR's
// path or one of its folders'; otherwise as begin_update and
// finish_update. DIR may be given with or without its trailing '/'.
int make_folder(std::string_view archive, std::string_view folder);
