// vexa copyout ARCHIVE MEMBER DEST: one member's bytes, as unzip writes
// them or, where unzip lacks the method, cannot be given the member alone,
// or would be slower (a member of a MiB or more), as vexa-decoder does,
// into DEST.
#pragma once

#include <string_view>

// Returns unzip's exit status, or the decoder's turned into unzip's (2 for
// damaged data or a CRC that does not match, 50 for a full disk, 81 for a
// method neither reads, 82 for a password that is wrong or not at hand),
// 128 plus the signal that ended either, or 255 when unzip could not be
// started (DEST is then empty) or DEST could not be opened for writing
// (unzip is never started).
int copy_out(std::string_view archive, std::string_view member, std::string_view destination);
