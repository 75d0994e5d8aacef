// The new archive, written whole into a work file or, from its first
// changed byte on, over the archive itself: the bytes before the first
// member, every kept member as a range of the old file in the file's
// order, a new member in its place, the central directory in its order
// with the kept members' headers as stored but for their offsets, and the
// end records.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive_update.hpp"

// Where the members of the new archive lie: each extent that a kept entry
// still lies in keeps its place in the file's order, moved towards the
// start by the extents that go before it, and towards the end by the new
// member where that goes before it: in the place of the first member it
// replaces, else after the last member.
class new_layout {
 public:
  new_layout(const archive_table& table, const member_extents& extents, const archive_change& change);
  // Whether the extent that begins at `begin` goes.
  bool dropped(std::uint64_t begin) const;
  // The old offset before which the new member goes: the directory's
  // where it goes after the last member.
  std::uint64_t added_at() const noexcept { return added_at_; }
  // Where the kept extent that began at `begin` begins in the new file,
  // the new member taking `added_size` bytes there.
  std::uint64_t offset_of(std::uint64_t begin, std::uint64_t added_size) const;
  // The least offset at which the new file differs from the old: every
  // byte before it stays where it is.
  std::uint64_t first_changed_byte() const;

 private:
  struct dropped_extent {
    std::uint64_t begin = 0;
    std::uint64_t size = 0;
    std::uint64_t before = 0;  // the size of the dropped extents before it
  };
  std::vector<dropped_extent> dropped_;  // in the file's order
  std::uint64_t added_at_ = 0;
};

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
