// Writing an archive through libzip without ever losing it. libzip reads
// the locked archive and writes the new one into a work file beside it;
// only a whole new archive, flushed to the disk, is renamed over the old
// one. Writers of one archive take turns by an exclusive lock on it;
// readers need none, since the name always holds a whole archive, old or
// new.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "member_lookup.hpp"
#include "unique_fd.hpp"

struct zip_discarder {
  void operator()(zip_t* zip) const noexcept { zip_discard(zip); }
};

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

struct archive_update {
  archive_update() = default;
  // libzip's source holds the address of the update.
  archive_update(const archive_update&) = delete;
  archive_update& operator=(const archive_update&) = delete;

  std::filesystem::path archive;  // ARCHIVE with its links resolved
  unique_fd lock;                 // held until the new archive is in place; libzip reads through it
  struct stat original {};
  std::uint64_t leading_size = 0;  // bytes before the first member, kept in the new archive
  bool may_keep_members = true;    // whether libzip may keep the first members as they are
  std::string comment;             // the archive's comment, raw, for an archive left empty
  std::uint64_t read_position = 0;
  read_cache cache;
  work_file work;
  zip_error_t error{};
  int write_errno = 0;  // why writing the new archive failed
  std::unique_ptr<zip_t, zip_discarder> zip;
  member_table members;  // read under the lock
};

// Locks ARCHIVE, opens it with libzip and reads its members' names.
// Returns status::success; status::failure when ARCHIVE is missing, is no
// file, cannot be locked, or is no archive that libzip can read; or
// unzip's status when unzip cannot list it.
int begin_update(std::string_view archive, archive_update& update);

// Writes the new archive and puts it in place, when anything has changed.
// Returns status::success, status::disk_full, or status::failure; the
// archive is then as it was, and nothing is left beside it.
int finish_update(archive_update& update);

// Marks every member at `indexes` for removal.
bool delete_members(zip_t* zip, std::span<const zip_uint64_t> indexes);
