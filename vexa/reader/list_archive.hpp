// vexa list ARCHIVE: the archive's members as ls -l lines on standard output.
#pragma once

#include <string_view>

// Returns 0 when unzip ended with 0 or 1 (its warning status, given for an
// empty archive), unzip's own status for any other, 128 plus the signal
// when one ended it, and 255 when unzip could not be started or its
// listing could not be read.
int list_archive(std::string_view archive);
