// vexa rmdir ARCHIVE DIR: the folder entry DIR/ taken out, when no member
// lies under it.
#pragma once

#include <string_view>

// Returns 0; status::conflict, with nothing changed, when a member lies
// under DIR/; status::nothing_to_do when there is no entry DIR/;
// status::usage when there is none and DIR lies outside the archive's
// tree; otherwise as begin_update and finish_update.
int remove_folder(std::string_view archive, std::string_view folder);
