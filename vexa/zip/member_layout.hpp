// Where an archive's members lie, in the file's order, and the check that
// they lie as its directory says, before a writer copies any of them: a
// directory may list its members in any order, two entries may share one
// local header, and a damaged offset may point into another member's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "archive_table.hpp"

class file_window;

// Where a member's bytes lie in the file: from its local header to where
// the next member in the file or the central directory begins, so that a
// data descriptor, or whatever else its writer put there, goes with it.
struct member_extent {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// The extents in the file's order, once each: entries that share a local
// header share its extent.
class member_extents {
 public:
  member_extents() = default;
  explicit member_extents(const archive_table& table);
  std::size_t size() const noexcept { return starts_.size(); }
  // The `index`th extent in the file.
  member_extent operator[](std::size_t index) const noexcept {
    return {starts_[index], index + 1 < starts_.size() ? starts_[index + 1] : directory_at_};
  }
  // Where in the file the local header of `entry` lies.
  std::uint64_t begin_of(const directory_entry& entry) const noexcept { return entry.local_offset + uncounted_; }
  // The extent of the member whose entry is `entry`.
  member_extent of(const directory_entry& entry) const { return starting_at(begin_of(entry)); }
  // The extent that begins at `begin`, one of the members' starts.
  member_extent starting_at(std::uint64_t begin) const;

 private:
  std::vector<std::uint64_t> starts_;
  std::uint64_t uncounted_ = 0;
  std::uint64_t directory_at_ = 0;
};

// Whether every entry of `table` has a local header at its offset, and
// that header and the entry's data end inside the entry's extent, so that
// no member's bytes run into another's.
bool layout_is_sound(int archive_fd, const archive_table& table, const member_extents& extents);

// The same as far as the directory tells, reading nothing but the last
// member's local header: each entry's data, after a local header at least
// as long as its central name, ends inside its extent, and the last
// member's header and data end before the directory. An add after the
// last member moves nothing, and needs no more.
bool extents_are_sound(int archive_fd, const archive_table& table, const member_extents& extents);

// The local header at `at` of the stretch `window` reads, up to and with
// its name: what must stand, byte for byte, wherever a member is moved.
// Empty where no whole local header lies there.
std::string_view local_header_at(file_window& window, std::uint64_t at);
