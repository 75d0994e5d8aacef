// What vexa does before it reads an archive, so that it never reads one
// that a write in place left half-written: once it holds the shared lock
// that keeps writes in place out while unzip reads, a write that did not
// finish is undone, and a killed writer's work file removed, where this
// run may write the archive and no writer is at work.
#pragma once

#include "archive_argument.hpp"

// Undoes and locks as above; `archive.about` then holds what the archive
// is under the lock. A lock that cannot be had within its wait is done
// without: a reader never hangs.
void guard_reading(archive_argument& archive);
