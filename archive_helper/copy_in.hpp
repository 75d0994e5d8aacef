// vexa copyin ARCHIVE MEMBER SOURCE: SOURCE's bytes stored as MEMBER.
#pragma once

#include <string_view>

// Returns 0; status::usage for a MEMBER outside the archive's tree;
// status::failure when SOURCE is no readable file, or for the failures of
// archive_update; zip's status, or 128 plus the signal that ended it.
int copy_in(std::string_view archive, std::string_view member, std::string_view source);
