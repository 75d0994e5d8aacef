// vexa copyout ARCHIVE MEMBER DEST: one member's bytes, as unzip writes
// them, into DEST.
#pragma once

#include <string_view>

// Returns unzip's exit status, 128 plus the signal that ended it, or 255
// when it could not be started (DEST is then empty) or DEST could not be
// opened for writing (unzip is never started).
int copy_out(std::string_view archive, std::string_view member, std::string_view destination);
