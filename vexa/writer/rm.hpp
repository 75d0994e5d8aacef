// vexa rm ARCHIVE MEMBER: every member of the name MEMBER taken out.
// Removing the last member leaves an empty archive.
#pragma once

#include <string_view>

// Returns 0; status::usage for a MEMBER that ends in '/' or, when no
// member has that name, lies outside the archive's tree;
// status::nothing_to_do when no member has it; otherwise as begin_update
// and finish_update.
int remove_member(std::string_view archive, std::string_view member);
