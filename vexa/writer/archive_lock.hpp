// The writers' lock: an exclusive flock on the archive, which a writer
// holds until its change is in place, so that writers of one archive take
// turns and none works from an archive that another is changing. A writer
// waits for another as long as lock_wait.hpp says.
#pragma once

#include <string_view>

#include "archive_update.hpp"

// Resolves ARCHIVE's links, opens the file they lead to for writing and
// locks it: `update`'s archive, archive_fd and original then hold it.
// Returns status::success; status::failure when ARCHIVE is missing, is no
// regular file, may not be written, cannot be locked, or vexa was
// interrupted while it waited; status::busy when another writer held the
// lock all the while.
int lock_archive(std::string_view archive, archive_update& update);
