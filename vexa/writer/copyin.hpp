// vexa copyin ARCHIVE MEMBER SOURCE: SOURCE's bytes stored as MEMBER,
// replacing every member of that name; mode and time come from SOURCE.
#pragma once

#include <string_view>

// Returns 0; status::usage for a new MEMBER outside the archive's tree or
// one that ends in '/'; status::conflict for a new MEMBER that would make
// a path both a file and a folder; status::failure when SOURCE is no
// readable file; otherwise as begin_update and finish_update.
int copy_in(std::string_view archive, std::string_view member, std::string_view source);
