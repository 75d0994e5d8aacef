/*
 * Works out which extents go with the removed entries and how far the kept ones move. The
 * constructor sorts the extents' offsets, leaves out those that a kept entry shares, and records
 * the rest with a running total of their sizes. dropped and offset_of then bisect that list
 * without reading the table again.
 */
#include "new_layout.hpp"

#include <algorithm>
#include <vector>

new_layout::new_layout(const archive_table& table, const member_extents& extents, const archive_change& change)
    : added_at_(table.directory_at) {
  if (change.removed.empty()) return;
  // The extents of the entries that go: one that a kept entry shares stays.
  std::vector<std::uint64_t> gone;
  for_each_entry_of(table, change.removed, [&](std::uint64_t index, const directory_entry& entry) {
    if (change.added && change.replaces && index == change.removed.front()) added_at_ = extents.begin_of(entry);
    gone.push_back(extents.begin_of(entry));
  });
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  std::vector<bool> shared(gone.size());
  // Only where some entries share a local header need the kept ones be read.
  if (extents.size() < table.entries) {
    // One pass alongside the table suffices only while `removed` is in the table's order; an index
    // out of order would count as kept.
    auto removed = change.removed.begin();
    for_each_entry(table, [&](std::uint64_t index, const directory_entry& entry) {
      if (removed != change.removed.end() && *removed == index) {
        ++removed;
        return;
      }
      const auto found = std::lower_bound(gone.begin(), gone.end(), extents.begin_of(entry));
      if (found != gone.end() && *found == extents.begin_of(entry))
        shared[static_cast<std::size_t>(found - gone.begin())] = true;
    });
  }
  std::uint64_t before = 0;
  for (std::size_t i = 0; i < gone.size(); ++i) {
    if (shared[i]) continue;
    const std::uint64_t size = extents.starting_at(gone[i]).end - gone[i];
    dropped_.push_back({.begin = gone[i], .size = size, .before = before});
    before += size;
  }
}

bool new_layout::dropped(std::uint64_t begin) const {
  const auto found = std::lower_bound(dropped_.begin(), dropped_.end(), begin,
                                      [](const dropped_extent& extent, std::uint64_t at) { return extent.begin < at; });
  return found != dropped_.end() && found->begin == begin;
}

std::uint64_t new_layout::offset_of(std::uint64_t begin, std::uint64_t added_size) const {
  const auto after = std::lower_bound(dropped_.begin(), dropped_.end(), begin,
                                      [](const dropped_extent& extent, std::uint64_t at) { return extent.begin < at; });
  // The last extent dropped before `begin` carries the total: with 100 bytes gone at 0 and 50 at
  // 300, a member at 400 moves back by 100 + 50, to 250.
  const std::uint64_t dropped_before = after == dropped_.begin() ? 0 : (after - 1)->before + (after - 1)->size;
  // A kept extent at added_at_ itself moves too, since a replaced member's extent may be shared
  // and stay.
  return begin - dropped_before + (begin >= added_at_ ? added_size : 0);
}

std::uint64_t new_layout::first_changed_byte() const {
  return dropped_.empty() ? added_at_ : std::min(dropped_.front().begin, added_at_);
}
