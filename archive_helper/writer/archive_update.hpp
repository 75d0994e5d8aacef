// Writing an archive through libzip without ever losing it. libzip reads
// the locked archive and writes the new one into a work file beside it;
// only a whole new archive, flushed to the disk, is renamed over the old
// one. Writers of one archive take turns by an exclusive lock on it;
// readers need none, since the name always holds a whole archive, old or
// new.
#pragma once

#include <zip.h>

#include <memory>
#include <span>
#include <string_view>

#include "listed_names.hpp"
#include "replacement_source.hpp"
#include "shared/unique_fd.hpp"

struct zip_discarder {
  void operator()(zip_t* zip) const noexcept { zip_discard(zip); }
};

struct archive_update {
  archive_update() = default;
  // libzip's source holds the address of the replacement.
  archive_update(const archive_update&) = delete;
  archive_update& operator=(const archive_update&) = delete;

  unique_fd lock;  // held until the new archive is in place; libzip reads through it
  archive_replacement replacement;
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
