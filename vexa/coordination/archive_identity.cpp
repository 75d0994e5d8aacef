#include "archive_identity.hpp"

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "lib/positioned_io.hpp"
#include "vexa/zip/crc32.hpp"

namespace {

// How much of the archive, at its start and before the first byte that
// changes, the record's check covers: enough that another archive under
// the name (another tool's, on the same inode) differs there, little
// enough to read at every run that finds a record.
constexpr std::uint64_t kept_span = 64 * 1024;

// The file system's generation of the inode: a number that a new file on
// a reused inode gets anew (ext4, f2fs and others). Elsewhere the ioctl
// fails (ENOTTY on tmpfs), and the generation is no part of the match.
std::optional<std::uint64_t> inode_generation(int fd) {
  // The kernel writes an int where its header says a long; the long takes
  // either.
  long value = 0;
  if (::ioctl(fd, FS_IOC_GETVERSION, &value) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(value) & 0xffffffffu;
}

bool crc_of_range(int fd, std::uint64_t begin, std::uint64_t end, std::uint32_t& crc) {
  std::vector<char> block(static_cast<std::size_t>(end - begin));
  if (!read_exactly_at(fd, block.data(), block.size(), begin)) return false;
  crc = crc32_of(std::string_view(block.data(), block.size()), crc);
  return true;
}

// The CRC of the archive's first bytes and of those just before `from`,
// which a write from `from` on never changes.
std::optional<std::uint64_t> kept_bytes_crc(int fd, std::uint64_t from) {
  const std::uint64_t head_end = std::min(kept_span, from);
  const std::uint64_t tail_begin = std::max(head_end, from >= kept_span ? from - kept_span : 0);
  std::uint32_t crc = 0;
  if (!crc_of_range(fd, 0, head_end, crc) || !crc_of_range(fd, tail_begin, from, crc)) return std::nullopt;
  return crc;
}

}  // namespace

std::optional<archive_identity> identity_of(int fd, const struct stat& about, std::uint64_t from) {
  if (static_cast<std::uint64_t>(about.st_size) < from) return std::nullopt;
  const std::optional<std::uint64_t> kept = kept_bytes_crc(fd, from);
  if (!kept) return std::nullopt;
  const std::optional<std::uint64_t> generation = inode_generation(fd);
  return archive_identity{.inode = static_cast<std::uint64_t>(about.st_ino),
                          .generation = generation.value_or(0),
                          .has_generation = generation ? 1u : 0u,
                          .kept_crc = *kept};
}
