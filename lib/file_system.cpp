/*
 * Sorts the file system under an open descriptor by the magic number that fstatfs reports.
 * file_system_of asks the kernel and kind_of maps the answer: a number not listed gives plain, a
 * failed call unknown.
 */
#include "file_system.hpp"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace {

// Those that <linux/magic.h> leaves out.
constexpr long xfs_magic = 0x58465342;
constexpr long bcachefs_magic = 0xca451a4e;
constexpr long zfs_magic = 0x2fc12fc1;
constexpr long smb2_magic = 0xfe534d42;
constexpr long cifs_magic = 0xff534d42;
constexpr long fuse_magic = 0x65735546;

file_system_kind kind_of(long type) {
  switch (type) {
    case xfs_magic:
    case BTRFS_SUPER_MAGIC:
    case bcachefs_magic:
    case zfs_magic:
      return file_system_kind::cloning;
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case smb2_magic:
    case cifs_magic:
      return file_system_kind::network;
    case fuse_magic:
      return file_system_kind::user_space;
    default:
      return file_system_kind::plain;
  }
}

}  // namespace

file_system_kind file_system_of(int fd) {
  struct statfs about {};
  if (::fstatfs(fd, &about) != 0) return file_system_kind::unknown;
  // The type of f_type varies between architectures; the cast matches it to the constants.
  return kind_of(static_cast<long>(about.f_type));
}
