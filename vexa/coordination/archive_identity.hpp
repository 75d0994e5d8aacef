// What tells an archive that a rollback record was made of from every
// other file, whatever the device it comes back under: its inode, the
// inode's generation where the file system gives one, and a CRC-32 of
// bytes a write from a given offset on never changes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

// What tells the archive a record was made of from every other file.
struct archive_identity {
  std::uint64_t inode = 0;
  std::uint64_t generation = 0;
  std::uint64_t has_generation = 0;
  std::uint64_t kept_crc = 0;  // of the bytes that the write keeps, as kept_bytes_crc reads them
  bool operator==(const archive_identity&) const = default;
};

// The identity of the archive `fd`, `about` its status, for a write from
// `from` on; nullopt where its bytes cannot be read.
std::optional<archive_identity> identity_of(int fd, const struct stat& about, std::uint64_t from);
