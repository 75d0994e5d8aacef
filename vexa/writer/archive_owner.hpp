// Who owns the archive once it is written. A new file is the writer's own,
// of the writer's group: renamed over an archive of another's, it would
// hand the archive to the writer. So a writer who could not give a new
// file the archive's owner and group writes in place, where the archive
// keeps its inode, and with it its owner, group, mode, ACL and attributes.
#pragma once

#include <sys/stat.h>

#include "archive_rewrite.hpp"
#include "archive_update.hpp"

// Whether a new file could be given the owner and group of `archive`:
// root may give any; the owner may give its own group, or another that it
// belongs to.
bool may_give_owner(const struct stat& archive);

// The write of one who may not give the archive's owner: in place, where
// the archive is one that a write in place keeps as it was
// (keeps_in_place); else status::failure, the archive as it was. Returns
// what change_in_place does.
int write_for_another_owner(archive_update& update, const archive_change& change, const new_layout& layout);
