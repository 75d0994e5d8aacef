// A rollback record: what an archive's bytes were from some offset to its
// end, written and flushed beside it (beside_names.hpp) before a write in
// place changes them, and removed once the change is flushed. Any run of
// vexa's that finds one for its archive puts those bytes back first, so
// that after a crash at any moment the archive is the old one or the new
// one, byte for byte.
//
// The record holds, in order: a 16-byte tag; what tells its archive from
// any other file (8 bytes each, little-endian): the inode, the inode's
// generation where the file system gives one (FS_IOC_GETVERSION), whether
// it does, the archive's size before the write, the offset the bytes held
// begin at, and the CRC-32 of bytes the write never touches (the first
// 64 KiB and the 64 KiB before that offset); the bytes; the CRC-32 of all
// that came before (4 bytes); and, once the write's bytes are all out,
// where it ended (8 bytes) and their CRC-32; or, where the writer knew its
// bytes before it began, where it ends, the CRC-32 of the bytes it writes
// from the offset on, and the CRC-32 of those 12. No device number: a disk
// mounted again may come back under another one. A record that is not
// whole was never followed by a write to the archive.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "lib/unique_fd.hpp"

// Where in the record the archive's bytes begin.
inline constexpr std::uint64_t rollback_bytes_at = 64;

// A write whose bytes are known before it begins: where it ends, and the
// CRC-32 of what it writes from its first changed byte on.
struct planned_write {
  std::uint64_t end = 0;
  std::uint32_t crc = 0;
};

// Writes the record at `path` (which must not exist) of the archive
// `archive_fd`, `about` its status: its bytes from `from` to its end, and,
// where it is `planned`, the write's end and its bytes' CRC. Flushed, and
// so is the folder `folder_fd` where it is open (not -1). Returns the
// record, open for reading; empty, with errno set, when that failed, and
// then no record is left.
//
// A record of a planned write proves its archive written once the archive
// is as planned: its removal need not be flushed, for a record that a
// crash brings back then undoes nothing (roll_back).
unique_fd write_rollback_record(const std::filesystem::path& path, int archive_fd, const struct stat& about,
                                std::uint64_t from, int folder_fd,
                                const std::optional<planned_write>& planned = std::nullopt);

// Notes in the record `record_fd` that the write it was made for has put
// all its bytes into the archive, which ends at `end`: a file found longer
// than that, and than it was before, was grown since by another program,
// and is left as it is. The note needs no flush: a write whose bytes did
// not all reach the disk leaves the file no longer.
bool note_written_end(int record_fd, std::uint64_t end);

// Removes the record at `path`, and flushes the folder where it is open
// (a folder that cannot be flushed leaves the removal to the file
// system's next commit). False where the record stays.
bool remove_rollback_record(const std::filesystem::path& path, int folder_fd);

// Puts the bytes that the record `record_fd` holds back into the archive
// `archive_fd`, cuts it to its old size and flushes it; the record stays.
// False where that failed.
bool put_back(int record_fd, int archive_fd);

enum class rollback {
  none,       // there is no record
  restored,   // the old bytes are back, flushed, and the record gone where the caller may remove it
  discarded,  // not whole, no record of this file, or its planned write whole: gone where the caller may remove
              // it, the archive left alone
  untrusted,  // no record of vexa's, or one nobody who may write the archive left: left where it is, unread
  failed,     // the bytes could not be put back: the record stays, for the next run
};

// Puts back what the record at `path` holds into the archive `archive_fd`,
// open for writing and locked against every other writer, `about` its
// status, under the reading lock (reading_lock.hpp), which it takes
// exclusively for the while and then lets go; cuts it to its old size,
// flushes it, and removes the record. The caller must hold no reading lock
// of its own on the archive. A record is read only once each of these
// holds, one look at its status and head each: a regular file (a link is
// not followed), with one link, on the archive's file system, of the
// caller, of root or of a user who may write the archive
// (archive_writers.hpp), whose size is what its head says; and its bytes
// go back only into the file it was made of: the same inode and
// generation, at least as long as the bytes that the write kept, and
// those the same; and not where the file is what its planned write left.
rollback roll_back(const std::filesystem::path& path, int archive_fd, const struct stat& about, int folder_fd);
