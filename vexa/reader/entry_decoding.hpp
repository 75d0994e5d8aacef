// copyout's readings by the decoder (decoder_handoff.hpp): a member read
// by its entry, where unzip lacks its method or cannot be given it alone,
// and an encrypted one, whose password the decoder asks for, never unzip,
// which would take it on its command line.
#pragma once

#include "copyout_request.hpp"

// The first of `member` decoded into DEST, `member` kept as the holders of
// the name.
extraction decode_by_entry(const copyout_request& request, const name_holders& member);

// The first of `member`, encrypted, decrypted into DEST in place of what
// `before` (unzip's reading under the empty password, or none) wrote;
// `before` as it was where that cannot be taken back.
extraction decode_with_password(const copyout_request& request, const name_holders& member, const extraction& before);
