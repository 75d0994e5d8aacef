// The new archive, written whole into a work file or, from its first
// changed byte on, over the archive itself: the bytes before the first
// member, every kept member as a range of the old file, a new member in
// its place, the central directory with the kept members' headers as
// stored but for their offsets, and the end records.
#pragma once

#include <cstdint>
#include <optional>

#include "archive_update.hpp"

// Where the new archive goes, and where the old one's bytes come from.
struct rewrite_target {
  int fd = -1;  // a new work file, or the archive itself
  // For a write in place: the bytes before `from` stay where they are,
  // and the old bytes from `from` on are read from `held`, the rollback
  // record. The new bytes then go out in one write, where the new member
  // is small enough to be held in memory.
  bool in_place = false;
  std::uint64_t from = 0;
  int held = -1;
};

// Writes the archive `update` holds, as `change` leaves it, to `target`.
// Returns where the new archive ends; nullopt, with errno set, when that
// failed.
std::optional<std::uint64_t> write_changed_archive(const archive_update& update, const archive_change& change,
                                                   const rewrite_target& target);

// Where a write of `change` in place would begin: after the bytes that the
// new archive keeps where they are, from the file's start. nullopt where a
// member kept after that point lies before it in the file, where the write
// would go over it.
std::optional<std::uint64_t> first_changed_byte(const archive_table& table, const archive_change& change);
