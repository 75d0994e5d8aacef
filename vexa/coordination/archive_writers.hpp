// Who else may write an archive: a rollback record left by such a user is
// to be trusted, since that user could have written the archive anyway.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// Whether `user` may write the archive `archive_fd`, `about` its status:
// as its owner, by an ACL entry of that user or of one of that user's
// groups, by the group's bits, or by the bits for others, in the order in
// which the kernel decides it. Root, who may write every file, is left to
// the caller.
bool may_write(uid_t user, int archive_fd, const struct stat& about);
