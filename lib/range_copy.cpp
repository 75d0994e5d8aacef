#include "range_copy.hpp"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "interruption.hpp"
#include "positioned_io.hpp"
#include "retry.hpp"

namespace {

// Copied a chunk at a time, so that an interruption is seen between them.
constexpr std::uint64_t copy_chunk = 64 << 20;

// FICLONERANGE shares whole blocks only, at offsets that are whole blocks
// in both files: a range that keeps its offset, from a block's start. The
// tail of a partial block is copied instead.
std::uint64_t clone_whole_blocks(int from, std::uint64_t from_at, int to, std::uint64_t to_at, std::uint64_t length) {
  struct stat about {};
  if (from_at != to_at || ::fstat(to, &about) != 0 || about.st_blksize <= 0) return 0;
  const auto block = static_cast<std::uint64_t>(about.st_blksize);
  if (from_at % block != 0) return 0;
  const std::uint64_t whole = length - length % block;
  if (whole == 0) return 0;
  file_clone_range range{.src_fd = from, .src_offset = from_at, .src_length = whole, .dest_offset = to_at};
  return retry_on_eintr([&] { return ::ioctl(to, FICLONERANGE, &range); }) == 0 ? whole : 0;
}

bool read_and_write(int from, std::uint64_t from_at, int to, std::uint64_t to_at, std::uint64_t length) {
  std::vector<char> buffer(1 << 20);
  for (std::uint64_t done = 0; done < length;) {
    if (cancelled()) return false;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
    const ssize_t got = read_at(from, buffer.data(), want, from_at + done);
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the source is shorter than it said
      return false;
    }
    if (!write_all_at(to, buffer.data(), static_cast<std::size_t>(got), to_at + done)) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}

// copy_file_range shares extents itself where it can (OpenZFS, NFS 4.2
// server-side copies) and copies in the kernel elsewhere; some file
// systems and older kernels refuse it, and then the bytes pass through here.
bool copy_in_kernel(int from, std::uint64_t from_at, int to, std::uint64_t to_at, std::uint64_t length) {
  for (std::uint64_t done = 0; done < length;) {
    if (cancelled()) return false;
    auto in = static_cast<loff_t>(from_at + done);
    auto out = static_cast<loff_t>(to_at + done);
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, copy_chunk));
    const ssize_t copied = retry_on_eintr([&] { return ::copy_file_range(from, &in, to, &out, chunk, 0); });
    if (copied <= 0) {
      if (copied < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
      return read_and_write(from, from_at + done, to, to_at + done, length - done);
    }
    done += static_cast<std::uint64_t>(copied);
  }
  return true;
}

// Where `to` ends before `to_at`, what lies between reads as zeros, so that
// a hole of the source (a sparse archive's) need not be copied: only the
// stretches of data are, and the file is made as long as the range.
bool copy_data_stretches(int from, std::uint64_t from_at, int to, std::uint64_t to_at, std::uint64_t length) {
  const std::uint64_t end = from_at + length;
  for (std::uint64_t at = from_at; at < end;) {
    const off_t data = ::lseek(from, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // nothing but a hole to the end of the file
    if (data < 0) return copy_in_kernel(from, at, to, to_at + (at - from_at), end - at);
    if (static_cast<std::uint64_t>(data) >= end) break;
    const off_t hole = ::lseek(from, data, SEEK_HOLE);
    const std::uint64_t stretch_end = hole < 0 ? end : std::min(end, static_cast<std::uint64_t>(hole));
    const auto stretch_at = static_cast<std::uint64_t>(data);
    if (!copy_in_kernel(from, stretch_at, to, to_at + (stretch_at - from_at), stretch_end - stretch_at)) return false;
    at = stretch_end;
  }
  struct stat about {};
  if (::fstat(to, &about) != 0) return false;
  if (static_cast<std::uint64_t>(about.st_size) >= to_at + length) return true;
  return retry_on_eintr([&] { return ::ftruncate(to, static_cast<off_t>(to_at + length)); }) == 0;
}

bool lies_past_the_end(int fd, std::uint64_t at) {
  struct stat about {};
  return ::fstat(fd, &about) == 0 && at >= static_cast<std::uint64_t>(about.st_size);
}

}  // namespace

bool copy_range(int from, std::uint64_t from_at, int to, std::uint64_t to_at, std::uint64_t length) {
  const std::uint64_t cloned = clone_whole_blocks(from, from_at, to, to_at, length);
  if (cloned == length) return true;
  if (lies_past_the_end(to, to_at + cloned))
    return copy_data_stretches(from, from_at + cloned, to, to_at + cloned, length - cloned);
  return copy_in_kernel(from, from_at + cloned, to, to_at + cloned, length - cloned);
}
