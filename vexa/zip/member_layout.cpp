#include "member_layout.hpp"

#include <algorithm>

#include "lib/file_window.hpp"
#include "zip_fields.hpp"

namespace {

// Where the data of the member whose local header is at `at` begins;
// 0 where no local header lies there.
std::uint64_t data_begin(file_window& window, std::uint64_t at) {
  const std::string_view fixed = window.bytes(at, local_header_size);
  if (fixed.size() != local_header_size || little_endian(fixed, 0, 4) != local_header_signature) return 0;
  return at + local_header_size + little_endian(fixed, local_name_size_at, 2) +
         little_endian(fixed, local_extra_size_at, 2);
}

}  // namespace

member_extents::member_extents(const archive_table& table)
    : uncounted_(table.uncounted), directory_at_(table.directory_at) {
  starts_.reserve(static_cast<std::size_t>(table.entries));
  for_each_entry(table, [&](std::uint64_t, const directory_entry& entry) { starts_.push_back(begin_of(entry)); });
  std::sort(starts_.begin(), starts_.end());
  starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());
}

member_extent member_extents::starting_at(std::uint64_t begin) const {
  const auto next = std::upper_bound(starts_.begin(), starts_.end(), begin);
  return {begin, next == starts_.end() ? directory_at_ : *next};
}

// Headers are read in the directory's order, which is the file's in all
// but a few archives: a window then holds many of them, and each entry's
// extent is most often the one after the last.
bool layout_is_sound(int archive_fd, const archive_table& table, const member_extents& extents) {
  file_window window(archive_fd, 0, table.directory_at);
  bool sound = true;
  std::size_t next = 0;
  for_each_entry(table, [&](std::uint64_t, const directory_entry& entry) {
    if (!sound) return;
    const bool in_order = next < extents.size() && extents[next].begin == extents.begin_of(entry);
    const member_extent extent = in_order ? extents[next++] : extents.of(entry);
    const std::uint64_t data_at = data_begin(window, extent.begin);
    sound = data_at != 0 && data_at <= extent.end && entry.compressed_size <= extent.end - data_at;
  });
  return sound;
}

bool extents_are_sound(int archive_fd, const archive_table& table, const member_extents& extents) {
  if (extents.size() == 0) return true;
  const member_extent last = extents[extents.size() - 1];
  bool sound = true;
  std::size_t next = 0;
  std::uint64_t last_data = 0;  // the most data an entry of the last member has
  for_each_entry(table, [&](std::uint64_t, const directory_entry& entry) {
    if (!sound) return;
    const bool in_order = next < extents.size() && extents[next].begin == extents.begin_of(entry);
    const member_extent extent = in_order ? extents[next++] : extents.of(entry);
    const std::uint64_t least_data_at = extent.begin + local_header_size + entry.name.size();
    sound = least_data_at <= extent.end && entry.compressed_size <= extent.end - least_data_at;
    if (extent.begin == last.begin) last_data = std::max(last_data, entry.compressed_size);
  });
  if (!sound) return false;
  // The last member's data, as its local header places it, must end before
  // the directory that an add writes over.
  file_window window(archive_fd, 0, table.directory_at);
  const std::uint64_t data_at = data_begin(window, last.begin);
  return data_at != 0 && data_at <= last.end && last_data <= last.end - data_at;
}

std::string_view local_header_at(file_window& window, std::uint64_t at) {
  const std::string_view fixed = window.bytes(at, local_header_size);
  if (fixed.size() != local_header_size || little_endian(fixed, 0, 4) != local_header_signature) return {};
  return window.bytes(at, local_header_size + little_endian(fixed, local_name_size_at, 2));
}
