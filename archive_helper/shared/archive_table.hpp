// The archive as a writer reads it, once per request: its central
// directory held whole, as stored, with each entry's sizes and offset
// resolved, and where the members, the directory and the end records lie
// in the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "central_directory.hpp"

struct table_entry {
  std::uint64_t record_at = 0;  // where its central header lies in archive_table::directory
  std::uint32_t record_size = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_offset = 0;  // as recorded
};

struct archive_table {
  std::string directory;  // the central directory, byte for byte
  std::vector<table_entry> entries;
  std::uint64_t file_size = 0;
  std::uint64_t directory_at = 0;   // where in the file the directory begins
  std::uint64_t end_record_at = 0;  // where its end records begin (the ZIP64 one, where there is one)
  std::uint64_t archive_end = 0;    // where the end record's comment ends: bytes may follow
  // Bytes before the archive that its offsets do not count (cat stub.bin
  // a.zip, a jmod's header).
  std::uint64_t uncounted = 0;
  // Where in the file the first local header lies; without members, the
  // central directory.
  std::uint64_t leading_size = 0;
  std::string comment;  // the archive's, raw
};

// The entry at `index`, its views into `table`.
directory_entry entry_at(const archive_table& table, std::size_t index);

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

// Each entry's extent, in the entries' order. Entries that share a local
// header share its extent.
std::vector<member_extent> member_extents(const archive_table& table);
