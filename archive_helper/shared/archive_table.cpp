/*
 * Loads a ZIP archive's central directory into one table and works out from it where each member
 * lies. read_archive_table walks the directory once, storing its records back to back, then reads
 * the archive's comment and refuses offsets that do not fit before the directory. entry_at and
 * member_extents use the finished table alone and read nothing from the file. A recorded offset
 * becomes a file position only once uncounted is added.
 */
#include "archive_table.hpp"

#include <algorithm>
#include <numeric>

#include "positioned_io.hpp"
#include "zip_fields.hpp"

namespace {

constexpr std::size_t end_size = 22;

// The comment fills what lies between the end record's fixed part and archive_end: with the record
// at 100 and archive_end at 130, it is the 8 bytes from 122.
bool read_comment(int fd, const directory_extent& extent, archive_table& table) {
  const std::uint64_t comment_at = extent.end_record + end_size;
  table.comment.resize(static_cast<std::size_t>(extent.archive_end - comment_at));
  return read_exactly_at(fd, table.comment.data(), table.comment.size(), comment_at);
}

// Every member must lie before the directory, its local header whole.
bool members_lie_before_directory(const archive_table& table) {
  return std::all_of(table.entries.begin(), table.entries.end(), [&](const table_entry& entry) {
    const std::uint64_t at = entry.local_offset + table.uncounted;
    // The first test catches a sum that wrapped around, the second keeps the subtraction from
    // doing so. With the directory at 100, a local header may begin at 70 at the latest.
    return at >= entry.local_offset && at <= table.directory_at && table.directory_at - at >= local_header_size;
  });
}

}  // namespace

// The views stay valid only while the table's directory string is neither changed nor destroyed.
// `index` is not checked and must be below entries.size().
directory_entry entry_at(const archive_table& table, std::size_t index) {
  const table_entry& stored = table.entries[index];
  const std::string_view record = std::string_view(table.directory).substr(stored.record_at, stored.record_size);
  const auto name_size = static_cast<std::size_t>(little_endian(record, central_name_size_at, 2));
  const auto extra_size = static_cast<std::size_t>(little_endian(record, central_extra_size_at, 2));
  directory_entry entry;
  entry.record = record;
  entry.name = record.substr(central_header_size, name_size);
  entry.extra = record.substr(central_header_size + name_size, extra_size);
  entry.comment = record.substr(central_header_size + name_size + extra_size);
  entry.flags = static_cast<std::uint16_t>(little_endian(record, central_flags_at, 2));
  entry.method = static_cast<std::uint16_t>(little_endian(record, 10, 2));
  entry.host = static_cast<std::uint8_t>(little_endian(record, central_made_by_at + 1, 1));
  entry.crc = static_cast<std::uint32_t>(little_endian(record, 16, 4));
  entry.external_attributes = static_cast<std::uint32_t>(little_endian(record, 38, 4));
  entry.compressed_size = stored.compressed_size;
  entry.uncompressed_size = stored.uncompressed_size;
  entry.local_offset = stored.local_offset;
  entry.header_at = table.directory_at + stored.record_at;
  return entry;
}

std::optional<archive_table> read_archive_table(int archive_fd, std::uint64_t archive_size) {
  archive_table table;
  table.file_size = archive_size;
  const auto extent = walk_central_directory(archive_fd, archive_size, [&](const directory_entry& entry) {
    // The directory's size before the append is the record's offset, so this must come first:
    // after a first record of 60 bytes at 0, the second gets 60.
    table.entries.push_back({.record_at = table.directory.size(),
                             .record_size = static_cast<std::uint32_t>(entry.record.size()),
                             .compressed_size = entry.compressed_size,
                             .uncompressed_size = entry.uncompressed_size,
                             .local_offset = entry.local_offset});
    table.directory += entry.record;
  });
  if (!extent || !read_comment(archive_fd, *extent, table)) return std::nullopt;
  table.directory_at = extent->start;
  table.end_record_at = extent->start + extent->size;
  table.archive_end = extent->archive_end;
  table.uncounted = extent->uncounted;
  // The check reads directory_at and uncounted, so both must be set by now.
  if (!members_lie_before_directory(table)) return std::nullopt;
  table.leading_size = table.directory_at;
  for (const table_entry& entry : table.entries)
    table.leading_size = std::min(table.leading_size, entry.local_offset + table.uncounted);
  return table;
}

std::vector<member_extent> member_extents(const archive_table& table) {
  std::vector<std::uint64_t> starts;
  starts.reserve(table.entries.size());
  for (const table_entry& entry : table.entries) starts.push_back(entry.local_offset + table.uncounted);
  std::vector<std::uint64_t> sorted = starts;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<member_extent> extents;
  extents.reserve(starts.size());
  for (const std::uint64_t begin : starts) {
    // The first start strictly greater than this one, so entries sharing a header do not end each
    // other. Starts 50, 0, 50 with the directory at 90 give 50 to 90, 0 to 50 and 50 to 90.
    const auto next = std::upper_bound(sorted.begin(), sorted.end(), begin);
    extents.push_back({begin, next == sorted.end() ? table.directory_at : *next});
  }
  return extents;
}
