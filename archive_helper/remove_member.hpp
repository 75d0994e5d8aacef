// vexa rm ARCHIVE MEMBER: the member MEMBER taken out.
#pragma once

#include <string_view>

// Returns 0; status::usage for a MEMBER outside the archive's tree; zip's
// 12 when no member has that name; otherwise as copy_in.
int remove_member(std::string_view archive, std::string_view member);
