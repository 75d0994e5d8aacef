#include "rollback_record.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "archive_identity.hpp"
#include "archive_writers.hpp"
#include "lib/positioned_io.hpp"
#include "lib/retry.hpp"
#include "lib/unique_fd.hpp"
#include "reading_lock.hpp"
#include "vexa/zip/archive_table.hpp"
#include "vexa/zip/crc32.hpp"
#include "vexa/zip/member_layout.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

constexpr std::string_view tag{"vexa rollback 2\n", 16};
constexpr std::size_t field_count = 6;
constexpr std::size_t head_size = rollback_bytes_at;
static_assert(rollback_bytes_at == tag.size() + field_count * 8);
constexpr std::size_t check_size = 4;
constexpr std::size_t block_size = 1 << 20;

struct record_head {
  archive_identity archive;
  std::uint64_t size = 0;  // of the archive before the write
  std::uint64_t from = 0;  // where the bytes held begin
  // Where the write ended, once its bytes were all out: the note after the
  // record's check; 0 without one.
  std::uint64_t written_end = 0;
  // The CRC-32 of the bytes it wrote from `from` to that end, where the
  // note was written before the write began.
  std::optional<std::uint32_t> written_crc;
};

// The note of where a write ended: its end (8 bytes) and their CRC-32; or
// its end, the CRC-32 of what it wrote, and the CRC-32 of those 12 bytes.
constexpr std::size_t note_size = 12;
constexpr std::size_t proving_note_size = 16;

// The record's length without its note: the head, the bytes, the check.
std::uint64_t whole_size(const record_head& head) { return head_size + (head.size - head.from) + check_size; }

// A buffer for moving `bytes` of them, no larger than they need: most
// records hold a directory of some KiB, and every page of a buffer is a
// fault to take.
std::vector<char> block_for(std::uint64_t bytes) {
  return std::vector<char>(static_cast<std::size_t>(std::min<std::uint64_t>(block_size, bytes)));
}

// `crc` continued over the bytes of `fd` from `begin` to `end`; false where
// they cannot all be read.
bool crc_continued(int fd, std::uint64_t begin, std::uint64_t end, std::uint32_t& crc) {
  std::vector<char> block = block_for(end - begin);
  for (std::uint64_t at = begin; at < end;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - at));
    if (!read_exactly_at(fd, block.data(), want, at)) return false;
    crc = crc32_of(std::string_view(block.data(), want), crc);
    at += want;
  }
  return true;
}

std::string encoded(const record_head& head) {
  std::string bytes(tag);
  for (const std::uint64_t value : {head.archive.inode, head.archive.generation, head.archive.has_generation, head.size,
                                    head.from, head.archive.kept_crc})
    put_little_endian(bytes, value, 8);
  return bytes;
}

// Where a record's head says all its fields are; nullopt where the bytes
// are no head of a record of this format.
std::optional<record_head> decoded(std::string_view bytes) {
  if (bytes.size() != head_size || bytes.substr(0, tag.size()) != tag) return std::nullopt;
  const auto field = [&](std::size_t n) { return little_endian(bytes, tag.size() + 8 * n, 8); };
  record_head head;
  head.archive = {.inode = field(0), .generation = field(1), .has_generation = field(2), .kept_crc = field(5)};
  head.size = field(3);
  head.from = field(4);
  if (head.from > head.size || head.archive.has_generation > 1 || head.archive.kept_crc > 0xffffffffu)
    return std::nullopt;
  return head;
}

// The record is read by the next run of whoever may write the archive,
// which need not be its writer's: it gets the archive's group where its
// writer may give it, and the read bits that the archive grants to that
// group and to others, so that it shows nobody bytes the archive hides.
void open_to_the_archives_readers(int record_fd, const struct stat& archive) {
  mode_t mode = S_IRUSR | S_IWUSR | (archive.st_mode & S_IROTH);
  struct stat about {};
  if (::fchown(record_fd, static_cast<uid_t>(-1), archive.st_gid) == 0 ||
      (::fstat(record_fd, &about) == 0 && about.st_gid == archive.st_gid))
    mode |= archive.st_mode & S_IRGRP;
  (void)::fchmod(record_fd, mode);
}

bool sync_folder(int folder_fd) { return folder_fd < 0 || ::fsync(folder_fd) == 0; }

// The archive's bytes from `from` to `end` into the record after its head,
// and the CRC of all.
bool copy_into_record(int archive_fd, int record_fd, const std::string& head, std::uint64_t from, std::uint64_t end) {
  if (!write_all_at(record_fd, head.data(), head.size(), 0)) return false;
  std::uint32_t crc = crc32_of(head);
  std::vector<char> block = block_for(end - from);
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

// The record's head, where the record is as long as it says: a record
// claiming more bytes than it holds (sparse, or cut short) is refused
// here, before any of its bytes is read.
std::optional<record_head> read_head(int record_fd, const struct stat& about) {
  const auto file_size = static_cast<std::uint64_t>(about.st_size);
  std::string bytes(head_size, '\0');
  if (file_size < head_size + check_size || !read_exactly_at(record_fd, bytes.data(), head_size, 0))
    return std::nullopt;
  std::optional<record_head> head = decoded(bytes);
  if (!head) return std::nullopt;
  const std::uint64_t noted = file_size - std::min(file_size, whole_size(*head));
  if (file_size < whole_size(*head) || (noted != 0 && noted != note_size && noted != proving_note_size))
    return std::nullopt;
  std::string note(static_cast<std::size_t>(noted), '\0');
  if (noted == 0 || !read_exactly_at(record_fd, note.data(), note.size(), whole_size(*head)) ||
      little_endian(note, note.size() - 4, 4) != crc32_of(std::string_view(note).substr(0, note.size() - 4)))
    return head;
  head->written_end = little_endian(note, 0, 8);
  if (noted == proving_note_size) head->written_crc = static_cast<std::uint32_t>(little_endian(note, 8, 4));
  return head;
}

// Whether the record's bytes are whole: the CRC of its head and bytes.
bool bytes_whole(int record_fd, const record_head& head) {
  const std::uint64_t file_size = whole_size(head);
  std::uint32_t crc = crc32_of(encoded(head));
  std::string check(check_size, '\0');
  return crc_continued(record_fd, head_size, file_size - check_size, crc) &&
         read_exactly_at(record_fd, check.data(), check_size, file_size - check_size) &&
         little_endian(check, 0, check_size) == crc;
}

std::optional<record_head> read_whole_record(int record_fd) {
  struct stat about {};
  if (::fstat(record_fd, &about) != 0) return std::nullopt;
  std::optional<record_head> head = read_head(record_fd, about);
  if (!head || !bytes_whole(record_fd, *head)) return std::nullopt;
  return head;
}

// The bytes held back into the archive, which is cut to its old size.
bool put_back_as(int record_fd, int archive_fd, const record_head& head) {
  std::vector<char> block = block_for(head.size - head.from);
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

// Whether a record of vexa's could be this file at all, by its status
// alone: a regular file of one link (a hard link has its target's owner,
// and would let another user's file pass for one of the owner's), on the
// archive's file system, of the caller, of root, or of a user who could
// write the archive and so gains nothing by a record. Anything else is
// left alone: its user may still want it, and it tells nothing of the
// archive.
bool may_be_trusted(const struct stat& record, int archive_fd, const struct stat& archive) {
  if (!S_ISREG(record.st_mode) || record.st_nlink != 1 || record.st_dev != archive.st_dev) return false;
  return record.st_uid == ::geteuid() || record.st_uid == 0 || record.st_uid == archive.st_uid ||
         may_write(record.st_uid, archive_fd, archive);
}

// Removes a record that is no longer wanted. In a folder with the sticky
// bit, a record of another user who may write the archive stays: only its
// user, the folder's owner or root may remove it.
bool drop(const std::filesystem::path& path, int folder_fd) {
  return remove_rollback_record(path, folder_fd) || errno == EPERM || errno == EACCES;
}

bool write_note(int record_fd, const record_head& head, std::uint64_t end,
                std::optional<std::uint32_t> written_crc = std::nullopt) {
  std::string note;
  put_little_endian(note, end, 8);
  if (written_crc) put_little_endian(note, *written_crc, 4);
  put_little_endian(note, crc32_of(note), 4);
  return write_all_at(record_fd, note.data(), note.size(), whole_size(head));
}

// Whether the archive is what the write the record was made for left once
// it was whole: as long as it said, and its bytes from `from` on those
// whose CRC it noted before it began. The record is then one whose removal
// a crash undid, and putting the old bytes back would undo a write that
// was reported done.
bool left_as_written(int archive_fd, const record_head& head, const struct stat& archive) {
  const auto size = static_cast<std::uint64_t>(archive.st_size);
  if (!head.written_crc || head.written_end != size || size < head.from) return false;
  std::uint32_t crc = 0;
  return crc_continued(archive_fd, head.from, size, crc) && crc == *head.written_crc;
}

// Whether the file is whole: its directory read, and every entry's local
// header at its offset, its data inside its extent.
bool reads_whole(int archive_fd, std::uint64_t size) {
  const std::optional<archive_table> table = read_archive_table(archive_fd, size);
  if (!table) return false;
  const member_extents extents(*table);
  return layout_is_sound(archive_fd, *table, extents);
}

// Whether another program wrote the archive in place after the write that
// the record was made for was killed, before it began or once it had ended
// (zip -g, Python's 'a'): the file is longer than it was, and than that
// write leaves it, or shorter than that, and yet a whole archive. Its bytes
// are that program's, which putting the old ones back would cut off. A
// write of vexa's that did not end leaves the file no longer than it was
// or than it leaves it, and no whole archive: the old directory is gone
// before the new one is whole, or the new member before its end.
bool written_by_another(int archive_fd, const record_head& head, const struct stat& archive) {
  const auto size = static_cast<std::uint64_t>(archive.st_size);
  if (head.written_end != 0 && size > std::max(head.size, head.written_end)) return true;
  if (size == head.size || size == head.written_end) return false;
  return reads_whole(archive_fd, size);
}

// The old bytes back under the reading lock, taken exclusively for the
// while, so that no reader of vexa's reads them half put back.
bool put_back_locked(int record_fd, int archive_fd, const record_head& head) {
  if (take_in_place_lock(archive_fd) == lock_outcome::held) return false;
  const bool back = put_back_as(record_fd, archive_fd, head);
  let_go_of_reading_lock(archive_fd);
  return back;
}

}  // namespace

unique_fd write_rollback_record(const std::filesystem::path& path, int archive_fd, const struct stat& about,
                                std::uint64_t from, int folder_fd, const std::optional<planned_write>& planned) {
  errno = 0;
  const std::optional<archive_identity> identity = identity_of(archive_fd, about, from);
  if (!identity) {
    if (errno == 0) errno = EIO;
    return {};
  }
  unique_fd record = open_file(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!record) return {};
  open_to_the_archives_readers(record.get(), about);
  const record_head head{*identity, static_cast<std::uint64_t>(about.st_size), from, 0, std::nullopt};
  if (copy_into_record(archive_fd, record.get(), encoded(head), from, head.size) &&
      (!planned || write_note(record.get(), head, planned->end, planned->crc)) && ::fsync(record.get()) == 0 &&
      sync_folder(folder_fd))
    return record;
  const int error = errno;
  (void)::unlink(path.c_str());
  errno = error;
  return {};
}

bool note_written_end(int record_fd, std::uint64_t end) {
  struct stat about {};
  if (::fstat(record_fd, &about) != 0) return false;
  const std::optional<record_head> head = read_head(record_fd, about);
  if (!head) return false;
  return head->written_end == end || write_note(record_fd, *head, end);
}

bool remove_rollback_record(const std::filesystem::path& path, int folder_fd) {
  if (::unlink(path.c_str()) != 0) return false;
  (void)sync_folder(folder_fd);
  return true;
}

bool put_back(int record_fd, int archive_fd) {
  const std::optional<record_head> head = read_whole_record(record_fd);
  return head && put_back_as(record_fd, archive_fd, *head);
}

rollback roll_back(const std::filesystem::path& path, int archive_fd, const struct stat& about, int folder_fd) {
  const unique_fd record = open_file(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!record) return errno == ENOENT ? rollback::none : rollback::untrusted;
  struct stat record_about {};
  if (::fstat(record.get(), &record_about) != 0 || !may_be_trusted(record_about, archive_fd, about))
    return rollback::untrusted;
  const std::optional<record_head> head = read_head(record.get(), record_about);
  // A record of another file (the archive was replaced since, by a rename
  // of another program's, or written anew on the same inode) tells nothing
  // of this one.
  const bool matches = head && identity_of(archive_fd, about, head->from) == head->archive;
  if (!matches || !bytes_whole(record.get(), *head) || left_as_written(archive_fd, *head, about) ||
      written_by_another(archive_fd, *head, about))
    return drop(path, folder_fd) ? rollback::discarded : rollback::failed;
  if (!put_back_locked(record.get(), archive_fd, *head)) return rollback::failed;
  return drop(path, folder_fd) ? rollback::restored : rollback::failed;
}
