#include "replacement_source.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file_attributes.hpp"
#include "file_source.hpp"
#include "range_copy.hpp"
#include "shared/central_directory.hpp"
#include "shared/interruption.hpp"
#include "shared/positioned_io.hpp"
#include "shared/retry.hpp"
#include "work_file_name.hpp"

namespace fs = std::filesystem;

namespace {

zip_int64_t fail(archive_replacement& update, int zip_code, int system_error = errno) {
  zip_error_set(&update.error, zip_code, system_error);
  return -1;
}

zip_int64_t fail_write(archive_replacement& update, int system_error = errno) {
  update.write_errno = system_error;
  return fail(update, ZIP_ER_WRITE, system_error);
}

bool open_work_file(archive_replacement& update) {
  update.work = {};
  update.work.fd = create_work_file(update.archive, update.work.path);
  return static_cast<bool>(update.work.fd);
}

void remove_work_file(archive_replacement& update) {
  if (update.work.fd) ::unlink(update.work.path.c_str());
  update.work = {};
}

// The new archive starts with the first `kept` bytes of the old one: the
// members that stay where they are, or only what precedes the first
// member. libzip records each member's offset from where it writes, so
// the offsets in the new central directory count those bytes in.
zip_int64_t begin_write(archive_replacement& update, std::uint64_t kept) {
  if (!open_work_file(update)) return fail_write(update);
  if (kept > 0 && !copy_leading_range(update.archive_fd, update.work.fd.get(), kept)) {
    const int error = errno;
    remove_work_file(update);
    return fail_write(update, error);
  }
  update.work.position = update.work.size = kept;
  return 0;
}

constexpr std::size_t gathered_size = 1 << 20;

bool flush_pending(work_file& work) {
  if (work.pending.empty()) return true;
  if (!write_all_at(work.fd.get(), work.pending.data(), work.pending.size(), work.pending_at)) return false;
  work.pending.clear();
  return true;
}

zip_int64_t write_bytes(archive_replacement& update, const void* data, zip_uint64_t length) {
  // A long rewrite notices here, at each write, that it is to stop.
  if (interruption_received()) return fail_write(update, ECANCELED);
  work_file& work = update.work;
  // libzip goes back to write a local header again once it knows the
  // member's CRC; that lands in the pending bytes where it can, and the
  // file sees one write. FAT through FUSE refuses a write past the end
  // of one that went back into the middle.
  const bool within = !work.pending.empty() && work.position >= work.pending_at &&
                      work.position <= work.pending_at + work.pending.size();
  const std::uint64_t offset = work.position - work.pending_at;
  if (within && offset + length <= gathered_size) {
    const auto at = static_cast<std::size_t>(offset);
    if (at + length > work.pending.size()) work.pending.resize(at + length);
    std::memcpy(work.pending.data() + at, data, length);
  } else if (!flush_pending(work)) {
    return fail_write(update);
  } else if (length >= gathered_size) {
    if (!write_all_at(work.fd.get(), data, length, work.position)) return fail_write(update);
  } else {
    work.pending_at = work.position;
    work.pending.assign(static_cast<const char*>(data), length);
  }
  work.position += length;
  work.size = std::max(work.size, work.position);
  return static_cast<zip_int64_t>(length);
}

bool sync_fd(int fd) { return ::fsync(fd) == 0; }

// For the tests, which must signal a writer on either side of its rename:
// VEXA_TEST_STOP_AT names the step at which the writer stops itself
// (SIGSTOP) until it is continued.
void stop_for_test_at(std::string_view step) {
  const char* wanted = std::getenv("VEXA_TEST_STOP_AT");
  if (wanted != nullptr && step == wanted) ::raise(SIGSTOP);
}

zip_int64_t commit_write(archive_replacement& update) {
  const int fd = update.work.fd.get();
  if (!flush_pending(update.work) || !restore_headers(fd, update.work.size, update.fixes) || !sync_fd(fd) ||
      !take_over_attributes(update.archive_fd, update.archive.c_str(), fd, update.work.path.c_str(), update.original)) {
    const int error = errno;
    remove_work_file(update);
    return fail_write(update, error);
  }
  stop_for_test_at("before-rename");
  // Past the rename the archive is changed, whatever comes after.
  if (interruption_received()) {
    remove_work_file(update);
    return fail_write(update, ECANCELED);
  }
  if (::rename(update.work.path.c_str(), update.archive.c_str()) != 0) {
    const int error = errno;
    remove_work_file(update);
    return fail_write(update, error);
  }
  update.work = {};
  stop_for_test_at("after-rename");
  // The change is made: a folder that could not be synced only leaves the
  // rename to the file system's next commit.
  if (update.folder) (void)sync_fd(update.folder.get());
  return 0;
}

void put_little_endian(std::string& bytes, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i, value >>= 8) bytes += static_cast<char>(value & 0xff);
}

// libzip removes an archive left without members; vexa leaves an empty
// archive in its place, with what preceded its members and its comment.
// Its directory's offset is 0 even after leading bytes: unzip looks for an
// empty directory there, and reads the bytes before it as a stub.
zip_int64_t write_empty_archive(archive_replacement& update) {
  std::string end("PK\x05\x06", 4);
  put_little_endian(end, 0, 8);  // disk numbers and entry counts
  put_little_endian(end, 0, 4);  // central directory size
  put_little_endian(end, 0, 4);  // its offset
  put_little_endian(end, update.comment.size(), 2);
  end += update.comment;
  if (begin_write(update, update.leading_size) != 0) return -1;
  if (write_bytes(update, end.data(), end.size()) < 0) {
    remove_work_file(update);
    return -1;
  }
  return commit_write(update);
}

constexpr std::size_t cached_size = 1 << 16;

// libzip reads the archive alone: from after the bytes that its offsets do
// not count, to the end of its end record.
ssize_t read_view(const archive_replacement& update, void* into, std::uint64_t length, std::uint64_t at) {
  if (at >= update.view_size) return 0;
  const std::uint64_t wanted = std::min(length, update.view_size - at);
  const ssize_t got = read_at(update.archive_fd, into, static_cast<std::size_t>(wanted), at + update.view_offset);
  if (got > 0)
    disguise_fields(update.fixes, at + update.view_offset, static_cast<char*>(into), static_cast<std::size_t>(got));
  return got;
}

// Small reads come from the cache, filled from where they begin.
zip_int64_t read_archive_bytes(archive_replacement& update, void* data, zip_uint64_t length) {
  const std::uint64_t at = update.read_position;
  read_cache& cache = update.cache;
  if (length >= cached_size) {
    const ssize_t got = read_view(update, data, length, at);
    if (got < 0) return fail(update, ZIP_ER_READ);
    update.read_position += static_cast<std::uint64_t>(got);
    return got;
  }
  if (at < cache.at || at + length > cache.at + cache.bytes.size()) {
    cache.bytes.resize(cached_size);
    const ssize_t got = read_view(update, cache.bytes.data(), cached_size, at);
    if (got < 0) {
      cache.bytes.clear();
      return fail(update, ZIP_ER_READ);
    }
    cache.bytes.resize(static_cast<std::size_t>(got));
    cache.at = at;
  }
  const std::size_t offset = static_cast<std::size_t>(at - cache.at);
  const std::size_t given = std::min<std::size_t>(length, cache.bytes.size() - std::min(offset, cache.bytes.size()));
  std::memcpy(data, cache.bytes.data() + offset, given);
  update.read_position += given;
  return static_cast<zip_int64_t>(given);
}

zip_int64_t seek(archive_replacement& update, std::uint64_t& position, std::uint64_t size, void* data,
                 zip_uint64_t length) {
  const zip_int64_t to = zip_source_seek_compute_offset(position, size, data, length, &update.error);
  if (to < 0) return -1;
  position = static_cast<std::uint64_t>(to);
  return 0;
}

// Without the clone request libzip writes every member anew, headers and all.
zip_int64_t supported_commands(const archive_replacement& update) {
  const zip_int64_t commands = zip_source_make_command_bitmap(
      ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
      ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
      ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
      ZIP_SOURCE_REMOVE, ZIP_SOURCE_ACCEPT_EMPTY, -1);
  if (!update.may_keep_members) return commands;
  return commands | zip_source_make_command_bitmap(ZIP_SOURCE_BEGIN_WRITE_CLONING, -1);
}

zip_int64_t serve_archive(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  archive_replacement& update = *static_cast<archive_replacement*>(userdata);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      update.read_position = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return read_archive_bytes(update, data, length);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT:
      return answer_stat(data, length, update.view_size, update.original.st_mtime, update.error);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&update.error, data, length);
    case ZIP_SOURCE_SEEK:
      return seek(update, update.read_position, update.view_size, data, length);
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(update.read_position);
    case ZIP_SOURCE_SUPPORTS:
      return supported_commands(update);
    case ZIP_SOURCE_BEGIN_WRITE:
      return begin_write(update, update.leading_size);
    case ZIP_SOURCE_BEGIN_WRITE_CLONING:
      return begin_write(update, length);
    case ZIP_SOURCE_WRITE:
      return write_bytes(update, data, length);
    case ZIP_SOURCE_SEEK_WRITE:
      return seek(update, update.work.position, update.work.size, data, length);
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(update.work.position);
    case ZIP_SOURCE_COMMIT_WRITE:
      return commit_write(update);
    case ZIP_SOURCE_ROLLBACK_WRITE:
      remove_work_file(update);
      return 0;
    case ZIP_SOURCE_REMOVE:
      return write_empty_archive(update);
    case ZIP_SOURCE_ACCEPT_EMPTY:
      // An empty file is no archive, as unzip says too.
      return 0;
    default:
      return fail(update, ZIP_ER_OPNOTSUPP, 0);
  }
}

}  // namespace

zip_source_t* make_replacement_source(archive_replacement& replacement, zip_error_t* error) {
  const auto survey =
      survey_central_directory(replacement.archive_fd, static_cast<std::uint64_t>(replacement.original.st_size));
  if (!survey) return nullptr;
  replacement.leading_size = survey->leading_size;
  replacement.view_offset = survey->uncounted;
  replacement.view_size = survey->archive_end - survey->uncounted;
  // Members kept as they are would keep offsets that do not count the
  // leading bytes, while libzip's new ones do.
  replacement.may_keep_members = !survey->flags_plain_ascii_as_utf8 && survey->uncounted == 0;
  replacement.comment = survey->comment;
  if (survey->holds_unicode_fields &&
      !plan_header_fixes(replacement.archive_fd, static_cast<std::uint64_t>(replacement.original.st_size),
                         replacement.fixes))
    return nullptr;
  zip_error_init(&replacement.error);
  return zip_source_function_create(serve_archive, &replacement, error);
}
