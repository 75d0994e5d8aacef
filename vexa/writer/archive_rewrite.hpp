// The new archive, written whole into a work file or, from its first
// changed byte on, over the archive itself: the bytes before the first
// member, every kept member as a range of the old file in the file's
// order, a new member in its place, the central directory in its order
// with the kept members' headers as stored but for their offsets, and the
// end records.
#pragma once

#include <cstdint>
#include <optional>

#include "archive_update.hpp"
#include "new_layout.hpp"
#include "vexa/coordination/rollback_record.hpp"

// Where the new archive goes, and where the old one's bytes come from.
struct rewrite_target {
  int fd = -1;  // a new work file, or the archive itself
  // For a write in place: the bytes before `from` stay where they are,
  // and the old bytes from `from` on are read from `held`, the rollback
  // record, so that no byte is read after it was overwritten. The new
  // bytes then go out in one write, where the new member is small enough
  // to be held in memory.
  bool in_place = false;
  std::uint64_t from = 0;
  int held = -1;
};

// Writes the archive `update` holds, as `change` leaves it and `layout`
// lays it out, to `target`. Returns where the new archive ends; nullopt,
// with errno set, when that failed.
std::optional<std::uint64_t> write_changed_archive(const archive_update& update, const archive_change& change,
                                                   const new_layout& layout, const rewrite_target& target);

// What the same write in place from `from` on will put there, found
// without writing a byte: where it ends and the CRC of its bytes. Only for
// a write whose bytes are all new (a member encoded ahead, the directory,
// the end records), none copied from the old archive; nullopt otherwise.
std::optional<planned_write> plan_in_place(const archive_update& update, const archive_change& change,
                                           const new_layout& layout, std::uint64_t from);
