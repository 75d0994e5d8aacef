// The archive as a writer reads it, once per request: its central
// directory held whole, as stored, and where the members, the directory
// and the end records lie in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "central_directory.hpp"

struct archive_table {
  std::string directory;  // the central directory, byte for byte
  std::uint64_t entries = 0;
  std::uint64_t file_size = 0;
  std::uint64_t directory_at = 0;  // where in the file the directory begins
  std::uint64_t archive_end = 0;   // where the end record's comment ends: bytes may follow
  // Bytes before the archive that its offsets do not count (cat stub.bin
  // a.zip, a jmod's header).
  std::uint64_t uncounted = 0;
  // Where in the file the first local header lies; without members, the
  // central directory.
  std::uint64_t leading_size = 0;
  std::string comment;  // the archive's, raw
};

// Calls `visit(index, entry)` for every entry in the directory's order, the
// entry's views into `table`.
void for_each_entry(const archive_table& table,
                    const std::function<void(std::uint64_t, const directory_entry&)>& visit);

// The entry at `index`, its views into `table`; found by walking the
// directory, for the one entry a command changes.
directory_entry entry_at(const archive_table& table, std::uint64_t index);

// nullopt where the end of the central directory cannot be found, the
// directory cannot be read, or an entry's offset lies outside the members.
std::optional<archive_table> read_archive_table(int archive_fd, std::uint64_t archive_size);

// Where a member's bytes lie in the file: from its local header to where
// the next member or the central directory begins, so that a data
// descriptor, or whatever else its writer put there, goes with it.
struct member_extent {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// Where the members begin, in the file's order, once each: entries that
// share a local header share its extent.
class member_extents {
 public:
  explicit member_extents(const archive_table& table);
  // The extent of the member whose entry is `entry`.
  member_extent of(const directory_entry& entry) const;

 private:
  std::vector<std::uint64_t> starts_;
  std::uint64_t uncounted_;
  std::uint64_t directory_at_;
};
