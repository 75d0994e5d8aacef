// Two questions about files that every part of the programs asks alike.
#pragma once

#include <sys/stat.h>

#include <cerrno>

// Whether `a` and `b` are one file: a link, a symbolic link or
// /proc/self/fd/N of it included.
inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a write failed for want of room: the disk, or the user's quota.
constexpr bool is_disk_full(int error) { return error == ENOSPC || error == EDQUOT; }
