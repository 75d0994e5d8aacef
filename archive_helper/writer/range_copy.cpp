#include "range_copy.hpp"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "shared/interruption.hpp"
#include "shared/positioned_io.hpp"
#include "shared/retry.hpp"

namespace {

// Copied a chunk at a time, so that an interruption is seen between them.
constexpr std::uint64_t copy_chunk = 64 << 20;

// FICLONERANGE takes whole blocks only, but for a range that ends at the
// end of the source; the tail of a partial block is copied instead.
std::uint64_t clone_whole_blocks(int from, int to, std::uint64_t length) {
  struct stat about {};
  if (::fstat(to, &about) != 0 || about.st_blksize <= 0) return 0;
  const auto block = static_cast<std::uint64_t>(about.st_blksize);
  const std::uint64_t whole = length - length % block;
  if (whole == 0) return 0;
  file_clone_range range{.src_fd = from, .src_offset = 0, .src_length = whole, .dest_offset = 0};
  return retry_on_eintr([&] { return ::ioctl(to, FICLONERANGE, &range); }) == 0 ? whole : 0;
}

bool read_and_write(int from, int to, std::uint64_t at, std::uint64_t end) {
  std::vector<char> buffer(1 << 20);
  while (at < end) {
    if (interruption_received()) {
      errno = ECANCELED;
      return false;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
    const ssize_t got = read_at(from, buffer.data(), want, at);
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the source is shorter than it said
      return false;
    }
    if (!write_all_at(to, buffer.data(), static_cast<std::size_t>(got), at)) return false;
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

// copy_file_range shares extents itself where it can (OpenZFS, NFS 4.2
// server-side copies) and copies in the kernel elsewhere; some file
// systems and older kernels refuse it, and then the bytes pass through here.
bool copy_range(int from, int to, std::uint64_t at, std::uint64_t end) {
  while (at < end) {
    if (interruption_received()) {
      errno = ECANCELED;
      return false;
    }
    loff_t in = static_cast<loff_t>(at);
    loff_t out = static_cast<loff_t>(at);
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, copy_chunk));
    const ssize_t copied = retry_on_eintr([&] { return ::copy_file_range(from, &in, to, &out, chunk, 0); });
    if (copied <= 0) {
      if (copied < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
      return read_and_write(from, to, at, end);
    }
    at += static_cast<std::uint64_t>(copied);
  }
  return true;
}

}  // namespace

bool copy_leading_range(int from, int to, std::uint64_t length) {
  return copy_range(from, to, clone_whole_blocks(from, to, length), length);
}
