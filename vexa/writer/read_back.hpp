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
// its directory with the entries that `change` leaves, and at each entry's
// offset the local header it had, byte for byte up to and with its name
// (the new member's, with its name). Where the write was in place, only
// the headers from `target.from` on are read, the rest being untouched.
read_back check_written(const archive_update& update, const archive_change& change, const rewrite_target& target,
                        std::uint64_t end);
