// vexa rmdir ARCHIVE DIR: the folder entry DIR/ taken out, when no member
// lies under it.
#pragma once

#include <string_view>

// Returns 0; status::folder_not_empty, with nothing changed, when a member
// lies under DIR/; zip's 12 when there is no entry DIR/; otherwise as
// copy_in.
int remove_folder(std::string_view archive, std::string_view folder);
