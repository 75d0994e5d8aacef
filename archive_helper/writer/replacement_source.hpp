// The archive as libzip reads and rewrites it: reads come from the locked
// descriptor; the rewrite goes into a work file beside the archive, which
// libzip's commit flushes, gives the archive's mode and owner, and renames
// over the archive. Where libzip keeps the archive's first bytes as they
// are, the work file shares them with it (a clone) where the file system
// can, so that a write costs what it changes.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "header_fixes.hpp"
#include "shared/unique_fd.hpp"

// The new archive in the making: a file beside the archive, named after it.
// libzip writes a central directory in pieces of a few bytes; they reach
// the file gathered, `pending` holding those meant for `pending_at` on.
struct work_file {
  std::filesystem::path path;
  unique_fd fd;
  std::uint64_t position = 0;
  std::uint64_t size = 0;
  std::string pending;
  std::uint64_t pending_at = 0;
};

// The archive as libzip reads it, a header of a few bytes at a time: the
// last stretch read, from `at` on.
struct read_cache {
  std::string bytes;
  std::uint64_t at = 0;
};

// What the source keeps. The caller gives the first three; the source
// fills in the rest.
struct archive_replacement {
  std::filesystem::path archive;  // the archive's name, its links resolved
  int archive_fd = -1;            // the archive, open and locked by the caller
  struct stat original {};        // of archive_fd
  // The archive's folder, opened before the rename to sync it after; empty
  // where the caller may not read it (a drop box, mode 0333).
  unique_fd folder;

  std::uint64_t leading_size = 0;  // bytes before the first member, kept in the new archive
  // What libzip sees of the file: the archive from after the bytes before
  // it that its offsets do not count, to the end of its end record. The new
  // archive keeps those leading bytes and counts them in its offsets, as
  // zip -A would; bytes after the end record are no archive's, and go.
  std::uint64_t view_offset = 0;
  std::uint64_t view_size = 0;
  bool may_keep_members = true;  // whether libzip may keep the first members as they are
  std::string comment;           // the archive's comment, raw, for an archive left empty
  header_fixes fixes;
  std::uint64_t read_position = 0;
  read_cache cache;
  work_file work;
  zip_error_t error{};
  int write_errno = 0;  // why writing the new archive failed
};

// A libzip source over `replacement`, which must outlive it; null when the
// archive's central directory cannot be read.
zip_source_t* make_replacement_source(archive_replacement& replacement, zip_error_t* error);
