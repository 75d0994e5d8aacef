// Where the members of a changed archive lie, in the file's order, and
// the first byte at which it differs from the old one.
#pragma once

#include <cstdint>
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
  // The bytes of the extents that go.
  std::uint64_t dropped_size() const noexcept {
    return dropped_.empty() ? 0 : dropped_.back().before + dropped_.back().size;
  }

 private:
  struct dropped_extent {
    std::uint64_t begin = 0;
    std::uint64_t size = 0;
    std::uint64_t before = 0;  // the size of the dropped extents before it
  };
  std::vector<dropped_extent> dropped_;  // in the file's order
  std::uint64_t added_at_ = 0;
};
