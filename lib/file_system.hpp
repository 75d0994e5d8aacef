// What kind of file system a file lies on, as far as a program that writes
// the file in place, or locks it, must know: asked of the kernel once per
// descriptor (one fstatfs).
#pragma once

enum class file_system_kind {
  // Shares a copy's blocks with the original, so that a new file costs
  // what changes: XFS with reflink (the default of mkfs.xfs), btrfs,
  // bcachefs, and OpenZFS through copy_file_range.
  cloning,
  // NFS, SMB: locks of byte ranges are emulated there, and flock too with a
  // lock of the whole file.
  network,
  // FUSE: such a file system may not keep a write into the middle of a
  // file (fusefat loses the end of one that goes on past the file's end,
  // though it reads back whole until it is unmounted).
  user_space,
  // None of these, as far as the kernel tells.
  plain,
  // The kernel would not say.
  unknown,
};

// The kind of the file system that the file open as `fd` lies on.
file_system_kind file_system_of(int fd);

// Whether the file open as `fd` lies on a network file system.
inline bool on_network_file_system(int fd) { return file_system_of(fd) == file_system_kind::network; }
