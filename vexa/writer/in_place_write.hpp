// A write in place: the new archive written over the old one from its
// first changed byte on, the archive keeping its inode. A rollback record
// of every byte it changes comes first (rollback_record.hpp), and the lock
// that keeps vexa's readers out is held throughout (reading_lock.hpp).
#pragma once

#include "archive_rewrite.hpp"
#include "archive_update.hpp"

// Whether the archive is one that a write in place keeps as it was:
// nothing after its end record, no bytes before it that its offsets do not
// count, and one name (a hard link keeps the old content otherwise).
bool keeps_in_place(const archive_update& update);

enum class in_place_outcome {
  written,
  undone,  // the archive as it was, and no record left
  failed,  // the old bytes could not be put back: the record stays, for the next run
};

struct in_place_result {
  in_place_outcome outcome;
  int status;
};

// Writes `change`, laid out as `layout`, into the archive in place, once
// no reader of vexa's reads it. The status is status::success where it was
// written; status::busy where a reader held on all the while;
// status::disk_full or status::failure where the write failed or vexa was
// interrupted; unzip_status::damaged where the archive did not read back
// as laid out.
in_place_result change_in_place(archive_update& update, const archive_change& change, const new_layout& layout);
