// What keeps vexa's readers from an archive while a write in place changes
// it: an open file description lock on one byte far past any archive's
// end, shared by readers, exclusive for a write in place. A writer that
// renames a new archive into place takes none, and none waits for it: the
// name holds a whole archive at every moment. It is no lock that flock
// takes, except on network file systems, which emulate flock with locks of
// the whole file; there no write is made in place, and readers take none.
// Each waits for the other as long as lock_wait.hpp says.
#pragma once

// Whether an archive lies on a network file system, where readers take
// no lock.
#include "lib/file_system.hpp"

enum class lock_outcome {
  taken,
  held,         // by another all the while, or vexa was interrupted as it waited
  unsupported,  // the file system has no such locks
};

// Takes a reader's share of the lock on `fd`.
lock_outcome take_reading_lock(int fd);

// Takes the lock that a write in place holds on `fd`, which keeps every
// reader out: readers that come while it waits wait behind it.
lock_outcome take_in_place_lock(int fd);

// Lets go of the lock that take_reading_lock or take_in_place_lock took on
// `fd`.
void let_go_of_reading_lock(int fd);
