// The new archive, written whole into a work file: the bytes before the
// first member, every kept member as a range of the old file, a new
// member in its place, the central directory with the kept members'
// headers as stored but for their offsets, and the end records.
#pragma once

#include "archive_update.hpp"

// Writes the archive `update` holds, as `change` leaves it, into `work`
// from its offset 0. Returns false, with errno set, when that failed.
bool write_changed_archive(const archive_update& update, const archive_change& change, int work);
