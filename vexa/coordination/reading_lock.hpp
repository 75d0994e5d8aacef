// What keeps vexa's readers from an archive while a write in place changes
// it: an open file description lock on one byte far past any archive's
// end, shared by readers, exclusive for a write in place. A writer that
// renames a new archive into place takes none, and none waits for it: the
// name holds a whole archive at every moment. It is no lock that flock
// takes, except on network file systems, which emulate flock with locks of
// the whole file; there no write is made in place, and readers take none.
#pragma once

#include <chrono>

// How long a reader, or a write in place, waits for the other.
inline constexpr std::chrono::seconds reading_lock_wait{10};

// Whether the archive `fd` lies on a network file system (NFS, SMB).
bool on_network_file_system(int fd);

enum class lock_outcome {
  taken,
  held,         // by another all the while, or vexa was interrupted as it waited
  unsupported,  // the file system has no such locks
};

// Takes the lock on `fd`, shared or exclusive, waiting up to
// reading_lock_wait.
lock_outcome take_reading_lock(int fd, bool exclusive);

// Lets go of the lock that take_reading_lock took on `fd`, shared or
// exclusive.
void let_go_of_reading_lock(int fd);
