#include "rollback_record.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "lib/positioned_io.hpp"
#include "lib/retry.hpp"
#include "lib/unique_fd.hpp"
#include "vexa/zip/crc32.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

constexpr std::string_view tag{"vexa rollback 1\n", 16};
constexpr std::size_t head_size = rollback_bytes_at;
static_assert(rollback_bytes_at == 16 + 4 * 8);
constexpr std::size_t check_size = 4;
constexpr std::size_t block_size = 1 << 20;

struct record_head {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;  // of the archive before the write
  std::uint64_t from = 0;  // where the bytes held begin
};

std::string encoded(const record_head& head) {
  std::string bytes(tag);
  for (const std::uint64_t value : {head.device, head.inode, head.size, head.from}) put_little_endian(bytes, value, 8);
  return bytes;
}

bool sync_folder(int folder_fd) { return folder_fd < 0 || ::fsync(folder_fd) == 0; }

// The archive's bytes from `from` to `end` into the record after its head,
// and the CRC of all.
bool copy_into_record(int archive_fd, int record_fd, const std::string& head, std::uint64_t from, std::uint64_t end) {
  if (!write_all_at(record_fd, head.data(), head.size(), 0)) return false;
  std::uint32_t crc = crc32_of(head);
  std::vector<char> block(block_size);
  for (std::uint64_t at = from; at < end;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - at));
    errno = 0;
    if (!read_exactly_at(archive_fd, block.data(), want, at)) {
      if (errno == 0) errno = EIO;
      return false;
    }
    crc = crc32_of(std::string_view(block.data(), want), crc);
    if (!write_all_at(record_fd, block.data(), want, head.size() + (at - from))) return false;
    at += want;
  }
  std::string check;
  put_little_endian(check, crc, check_size);
  return write_all_at(record_fd, check.data(), check.size(), head.size() + (end - from));
}

// Whether the record at `record_fd`, `about` its status, is whole: its tag,
// its length and its CRC. Its head, where it is.
bool read_whole_record(int record_fd, const struct stat& about, record_head& head) {
  const auto file_size = static_cast<std::uint64_t>(about.st_size);
  std::string bytes(head_size, '\0');
  if (file_size < head_size + check_size || !read_exactly_at(record_fd, bytes.data(), head_size, 0) ||
      std::string_view(bytes).substr(0, tag.size()) != tag)
    return false;
  head = {little_endian(bytes, 16, 8), little_endian(bytes, 24, 8), little_endian(bytes, 32, 8),
          little_endian(bytes, 40, 8)};
  if (head.from > head.size || head.size - head.from != file_size - head_size - check_size) return false;
  std::uint32_t crc = crc32_of(bytes);
  std::vector<char> block(block_size);
  for (std::uint64_t at = head_size; at < file_size - check_size;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), file_size - check_size - at));
    if (!read_exactly_at(record_fd, block.data(), want, at)) return false;
    crc = crc32_of(std::string_view(block.data(), want), crc);
    at += want;
  }
  std::string check(check_size, '\0');
  return read_exactly_at(record_fd, check.data(), check_size, file_size - check_size) &&
         little_endian(check, 0, check_size) == crc;
}

// The bytes held back into the archive, which is cut to its old size.
bool put_back_as(int record_fd, int archive_fd, const record_head& head) {
  std::vector<char> block(block_size);
  for (std::uint64_t at = head.from; at < head.size;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), head.size - at));
    if (!read_exactly_at(record_fd, block.data(), want, head_size + (at - head.from)) ||
        !write_all_at(archive_fd, block.data(), want, at))
      return false;
    at += want;
  }
  return retry_on_eintr([&] { return ::ftruncate(archive_fd, static_cast<off_t>(head.size)); }) == 0 &&
         ::fsync(archive_fd) == 0;
}

// A record may be trusted to hold the archive's bytes where its owner could
// have written the archive: the caller, the archive's owner, or root. One
// that any other user left in a folder open to all is no record of vexa's.
bool trusted(const struct stat& record, const struct stat& archive) {
  return record.st_uid == ::geteuid() || record.st_uid == archive.st_uid || record.st_uid == 0;
}

}  // namespace

unique_fd write_rollback_record(const std::filesystem::path& path, int archive_fd, const struct stat& about,
                                std::uint64_t from, int folder_fd) {
  unique_fd record = open_file(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!record) return {};
  const record_head head{static_cast<std::uint64_t>(about.st_dev), static_cast<std::uint64_t>(about.st_ino),
                         static_cast<std::uint64_t>(about.st_size), from};
  if (copy_into_record(archive_fd, record.get(), encoded(head), from, head.size) && ::fsync(record.get()) == 0 &&
      sync_folder(folder_fd))
    return record;
  const int error = errno;
  (void)::unlink(path.c_str());
  errno = error;
  return {};
}

bool remove_rollback_record(const std::filesystem::path& path, int folder_fd) {
  if (::unlink(path.c_str()) != 0) return false;
  (void)sync_folder(folder_fd);
  return true;
}

bool put_back(int record_fd, int archive_fd) {
  struct stat about {};
  record_head head;
  return ::fstat(record_fd, &about) == 0 && read_whole_record(record_fd, about, head) &&
         put_back_as(record_fd, archive_fd, head);
}

rollback roll_back(const std::filesystem::path& path, int archive_fd, const struct stat& about, int folder_fd) {
  const unique_fd record = open_file(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!record) return errno == ENOENT ? rollback::none : rollback::untrusted;
  struct stat record_about {};
  if (::fstat(record.get(), &record_about) != 0 || !S_ISREG(record_about.st_mode) || !trusted(record_about, about))
    return rollback::untrusted;
  record_head head;
  const bool whole = read_whole_record(record.get(), record_about, head);
  // A record of another file (the archive was replaced since, by a rename
  // of another program's) tells nothing of this one.
  if (!whole || head.device != static_cast<std::uint64_t>(about.st_dev) ||
      head.inode != static_cast<std::uint64_t>(about.st_ino))
    return remove_rollback_record(path, folder_fd) ? rollback::discarded : rollback::failed;
  if (!put_back_as(record.get(), archive_fd, head)) return rollback::failed;
  return remove_rollback_record(path, folder_fd) ? rollback::restored : rollback::failed;
}
