// The check that a new archive stands as it was laid out, before a write
// reports success.
#pragma once

#include <cstdint>

#include "archive_rewrite.hpp"

enum class read_back {
  whole,       // as laid out
  unreadable,  // the new directory cannot be read whole: a file system that lost a write
  misplaced,   // a local header is not where its entry says, as it was
};

// How the new archive written to `target`, ending at `end`, reads back:
// its directory with the entries that `change` leaves, each where `layout`
// puts it, and the new member's local header with its name. Where the
// write was in place, the members from `target.from` on were moved within
// the file, and each one's local header is read at its new offset against
// the one it had, byte for byte up to and with its name; a new archive's
// kept members are the old file's bytes, copied or cloned whole, whose
// headers were read before the write, and are not read again.
read_back check_written(const archive_update& update, const archive_change& change, const new_layout& layout,
                        const rewrite_target& target, std::uint64_t end);
