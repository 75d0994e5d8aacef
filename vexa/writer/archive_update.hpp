// Writing an archive without ever losing it. The writer locks the archive
// (archive_lock.hpp) and reads it once, into its table; then it writes the
// new archive, every member it keeps byte for byte, from its local header
// to the next, and a new member in its place (archive_rewrite.hpp). Mostly
// into a work file beside the archive, flushed and renamed over it, so
// that the name holds a whole archive, old or new, at every moment. A
// small add, and every write of one who may not give a new file the
// archive's owner (archive_owner.hpp), goes in place instead, under a
// rollback record and the lock that keeps vexa's readers out meanwhile
// (in_place_write.hpp).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "lib/file_facts.hpp"
#include "lib/unique_fd.hpp"
#include "member_encoding.hpp"
#include "name_lookup.hpp"
#include "vexa/status.hpp"
#include "vexa/zip/archive_table.hpp"
#include "vexa/zip/member_layout.hpp"
#include "zip_records.hpp"

struct archive_update {
  std::filesystem::path archive;  // its name, its links resolved
  unique_fd archive_fd;           // the archive, open and locked until the new one is in place
  struct stat original {};        // of `archive_fd`
  // The archive's folder, opened before the rename to sync it after; empty
  // where the caller may not read it (a drop box, mode 0333).
  unique_fd folder;
  archive_table table;     // read under the lock
  member_extents extents;  // where its members lie, checked
  member_table members;    // the same members' names
};

// A new member: what it says of itself, and its bytes.
struct added_member {
  member_description description;
  int source = -1;  // a regular file, read from offset 0; -1 for a folder
  std::uint64_t size = 0;
  member_encryption encryption{};
  // The member encoded already, in memory, for its place `encoded_at`.
  std::optional<encoded_member> encoded{};
  std::uint64_t encoded_at = 0;
};

// What a command changes: the members that go, and a member that comes,
// in the place of the first of those that go where it replaces them, at
// the end where it is new.
struct archive_change {
  std::vector<std::uint64_t> removed;  // indexes, in order
  std::optional<added_member> added;
  bool replaces = false;  // whether `added` takes the place of removed.front()
};

// The status of a write that failed with `error`.
inline int failure_status(int error) { return is_disk_full(error) ? status::disk_full : status::failure; }

// Locks ARCHIVE and reads its table and its members' names. Returns
// status::success; status::failure when ARCHIVE is missing, is no file,
// cannot be locked, or its central directory cannot be read; status::busy
// when another writer held the lock all the while; unzip_status::damaged
// when a member does not lie where its entry says, or runs into another;
// or unzip's status when unzip cannot list it.
int begin_update(std::string_view archive, archive_update& update);

// Writes the new archive and puts it in place. Returns status::success,
// status::disk_full, status::failure, or unzip_status::damaged where the
// new archive did not read back as laid out; the archive is then as it
// was, and nothing is left beside it.
int finish_update(archive_update& update, const archive_change& change);
