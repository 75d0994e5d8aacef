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

// Calls `visit(index, entry)` for the entries at `indexes` (in order)
// alone: the walk reads only the others' sizes.
void for_each_entry_of(const archive_table& table, const std::vector<std::uint64_t>& indexes,
                       const std::function<void(std::uint64_t, const directory_entry&)>& visit);

// The entry at `index`, its views into `table`; found by walking the
// directory, for the one entry a command changes.
directory_entry entry_at_index(const archive_table& table, std::uint64_t index);

// nullopt where the end of the central directory cannot be found, the
// directory cannot be read, or an entry's offset lies outside the members.
std::optional<archive_table> read_archive_table(int archive_fd, std::uint64_t archive_size);
