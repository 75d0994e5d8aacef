// What a reading by unzip leads to, and what copyout's status and DEST
// come to once the central directory has been asked how many members hold
// the name.
#pragma once

#include "copyout_request.hpp"

// unzip's status followed up: an encrypted member decrypted by the decoder,
// one whose method unzip lacks decoded by it, and the first of several
// where unzip warns read by its entry; unzip's 2 for an encrypted member,
// where no password can be asked for, taken as the wrong password it is.
extraction follow_up(const copyout_request& request, extraction done);

// The status that copyout ends with; DEST cut to the member.
int settle(const copyout_request& request, const extraction& done);
