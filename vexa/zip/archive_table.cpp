#include "archive_table.hpp"

#include <algorithm>

#include "lib/positioned_io.hpp"
#include "zip_fields.hpp"

namespace {

bool read_comment(int fd, const directory_extent& extent, archive_table& table) {
  const std::uint64_t comment_at = extent.end_record + end_size;
  // The difference is the comment length the end record gives, zero when there is none.
  table.comment.resize(static_cast<std::size_t>(extent.archive_end - comment_at));
  return read_exactly_at(fd, table.comment.data(), table.comment.size(), comment_at);
}

// The whole central header that begins at `at` in the held directory.
std::string_view record_at(const archive_table& table, std::size_t at) {
  const std::string_view rest = std::string_view(table.directory).substr(at);
  return rest.substr(0, central_record_size(rest));
}

// The entry whose central header begins at `at` in the held directory;
// each was parsed once already, as the table was read.
directory_entry entry_at_byte(const archive_table& table, std::size_t at) {
  return *parse_central_header(record_at(table, at), table.directory_at + at);
}

}  // namespace

void for_each_entry(const archive_table& table,
                    const std::function<void(std::uint64_t, const directory_entry&)>& visit) {
  std::size_t at = 0;
  for (std::uint64_t index = 0; index < table.entries; ++index) {
    const std::string_view record = record_at(table, at);
    // Each parsed once already, as the table was read.
    visit(index, *parse_central_header(record, table.directory_at + at));
    at += record.size();
  }
}

void for_each_entry_of(const archive_table& table, const std::vector<std::uint64_t>& indexes,
                       const std::function<void(std::uint64_t, const directory_entry&)>& visit) {
  std::size_t at = 0;
  std::uint64_t index = 0;
  for (const std::uint64_t wanted : indexes) {
    for (; index < wanted; ++index) at += record_at(table, at).size();
    visit(index, entry_at_byte(table, at));
  }
}

directory_entry entry_at_index(const archive_table& table, std::uint64_t index) {
  std::size_t at = 0;
  for (std::uint64_t n = 0; n < index; ++n) at += record_at(table, at).size();
  return entry_at_byte(table, at);
}

std::optional<archive_table> read_archive_table(int archive_fd, std::uint64_t archive_size) {
  archive_table table;
  table.file_size = archive_size;
  std::uint64_t first_member = UINT64_MAX;
  std::uint64_t last_member = 0;
  const auto extent = walk_central_directory(
      archive_fd, archive_size,
      [&](const directory_entry& entry) {
        // The record is a view into a buffer that the walk reuses, so its bytes are copied before
        // the next entry is read.
        table.directory += entry.record;
        first_member = std::min(first_member, entry.local_offset);
        last_member = std::max(last_member, entry.local_offset);
      },
      [&](const directory_extent& found) {
        // Its size as the end record says it, which a damaged one may
        // overstate: the walk then fails before the file's size is read.
        if (found.size <= archive_size) table.directory.reserve(static_cast<std::size_t>(found.size));
      });
  if (!extent || !read_comment(archive_fd, *extent, table)) return std::nullopt;
  // The number of records walked, which can differ from the end record's count. It is what lets
  // for_each_entry stop exactly at the end of the held bytes.
  table.entries = extent->entries;
  table.directory_at = extent->start;
  table.archive_end = extent->archive_end;
  table.uncounted = extent->uncounted;
  table.leading_size = table.directory_at;
  // Without entries first_member still has its starting value, UINT64_MAX, and must not be used
  // below.
  if (table.entries == 0) return table;
  // Every member must lie before the directory, its local header whole.
  if (last_member + table.uncounted < last_member || last_member + table.uncounted > table.directory_at ||
      table.directory_at - (last_member + table.uncounted) < local_header_size)
    return std::nullopt;
  // With a 1,000-byte stub that the offsets leave out and a first offset of 0, this comes to
  // 1,000.
  table.leading_size = first_member + table.uncounted;
  return table;
}
