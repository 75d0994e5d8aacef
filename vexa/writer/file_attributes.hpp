// What the new archive takes over from the old one before it takes the old
// one's place, so that it grants no more than the old one did: owner and
// group where the caller may give them, the extended attributes (the POSIX
// access ACL among them), and the mode.
#pragma once

#include <sys/stat.h>

// From the archive `from` (a descriptor, its path for libattr's reports)
// onto the work file `to`. The owner is given where the caller may (root
// may; a member of the group may give the group), and no failure
// otherwise. An ACL that the folder's default ACL gave the work file goes,
// unless the archive has one of its own. user.* and the access ACL must
// come over; security.* comes where the caller may set it. Where the file
// system stores no mode (FAT, through FUSE or the kernel's vfat), the work
// file keeps its own, if that grants nothing the archive's did not.
// Returns false, with errno set, when the work file cannot be made to
// grant as the archive did.
bool take_over_attributes(int from, const char* from_path, int to, const char* to_path, const struct stat& original);
