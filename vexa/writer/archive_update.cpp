#include "archive_update.hpp"

#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

#include "archive_rewrite.hpp"
#include "file_attributes.hpp"
#include "lib/file_facts.hpp"
#include "lib/interruption.hpp"
#include "lib/retry.hpp"
#include "vexa/coordination/beside_names.hpp"
#include "vexa/coordination/reading_lock.hpp"
#include "vexa/coordination/rollback_record.hpp"
#include "vexa/status.hpp"
#include "work_file_name.hpp"

namespace fs = std::filesystem;

namespace {

// Another writer that renamed a new archive into place meanwhile makes a
// lock stale; this many in a row means something else keeps replacing it.
constexpr int lock_attempts = 1000;

// A writer that is stopped (SIGSTOP, a debugger, a hung NFS server) holds
// its lock for good; a file manager waits on every request. So a writer
// waits this long for another to finish, looking again every few ms.
constexpr std::chrono::seconds lock_wait{10};
constexpr std::chrono::milliseconds lock_poll{20};

// status::success; status::busy when another writer held the lock all the
// while; status::failure when the lock cannot be had, or vexa was
// interrupted while it waited.
int lock_exclusively(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (retry_on_eintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) return status::success;
    if (errno != EWOULDBLOCK) return status::failure;
    if (interruption_received()) return status::failure;
    if (std::chrono::steady_clock::now() >= deadline) return status::busy;
    // A pause cut short by a signal is only a shorter pause.
    const timespec pause{0, std::chrono::nanoseconds(lock_poll).count()};
    ::nanosleep(&pause, nullptr);
  }
}

// Only an archive that the caller may write is written, as zip and Python
// would have it: the rename would replace one it may not (another user's,
// in a folder open to all; its own, made read-only). The descriptor open
// for writing is also what NFS needs, which emulates flock with a lock on
// the whole file that an exclusive lock may take only so.
// O_NONBLOCK: a FIFO given as ARCHIVE must not hold vexa at its open.
unique_fd open_for_lock(const fs::path& archive) { return open_file(archive.c_str(), O_RDWR | O_NONBLOCK); }

// The lock is on the inode: it holds only while the name still leads there.
int lock_archive(std::string_view archive, archive_update& update) {
  const auto deadline = std::chrono::steady_clock::now() + lock_wait;
  for (int attempt = 0; attempt < lock_attempts; ++attempt) {
    std::error_code error;
    fs::path resolved = fs::canonical(fs::path(archive), error);
    if (error) return status::failure;
    unique_fd fd = open_for_lock(resolved);
    if (!fd) return status::failure;
    if (const int locked = lock_exclusively(fd.get(), deadline); locked != status::success) return locked;
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) return status::failure;
    if (::stat(resolved.c_str(), &named) != 0 || !same_file(locked, named)) continue;
    update.archive = std::move(resolved);
    update.original = locked;
    update.lock = std::move(fd);
    return status::success;
  }
  return status::failure;
}

// A folder that is append-only or immutable (chattr +a, +i) refuses the
// rename and the removal of the work file alike: each try would leave a
// whole copy of the archive that nobody can delete. statx tells without
// the right to read the folder.
bool folder_takes_a_rename(const fs::path& folder) {
  struct statx about {};
  if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BASIC_STATS, &about) != 0) return true;
  const std::uint64_t refusing = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  return (about.stx_attributes & about.stx_attributes_mask & refusing) == 0;
}

// For the tests, which must signal a writer on either side of its rename:
// VEXA_TEST_STOP_AT names the step at which the writer stops itself
// (SIGSTOP) until it is continued.
void stop_for_test_at(std::string_view step) {
  const char* wanted = std::getenv("VEXA_TEST_STOP_AT");
  if (wanted != nullptr && step == wanted) ::raise(SIGSTOP);
}

// A work file that is not to become the archive goes, whatever happened.
struct work_file {
  fs::path path;
  unique_fd fd;
  ~work_file() {
    if (fd) ::unlink(path.c_str());
  }
};

// The work file made the archive: flushed, granting what the archive
// granted, and renamed over it; then the folder flushed.
bool put_in_place(archive_update& update, work_file& work) {
  const int fd = work.fd.get();
  if (::fsync(fd) != 0 ||
      !take_over_attributes(update.lock.get(), update.archive.c_str(), fd, work.path.c_str(), update.original))
    return false;
  stop_for_test_at("before-rename");
  // Past the rename the archive is changed, whatever comes after.
  if (interruption_received()) {
    errno = ECANCELED;
    return false;
  }
  if (::rename(work.path.c_str(), update.archive.c_str()) != 0) return false;
  work.fd.reset();
  stop_for_test_at("after-rename");
  // The change is made: a folder that could not be synced only leaves the
  // rename to the file system's next commit.
  if (update.folder) (void)::fsync(update.folder.get());
  return true;
}

int failure_status(int error) { return is_disk_full(error) ? status::disk_full : status::failure; }

int write_by_rename(archive_update& update, const archive_change& change, const new_layout& layout) {
  work_file work;
  work.fd = create_work_file(update.archive, work.path);
  if (!work.fd) return failure_status(errno);
  const rewrite_target target{.fd = work.fd.get()};
  const std::optional<std::uint64_t> end = write_changed_archive(update, change, layout, target);
  if (!end) return failure_status(errno);
  // Read back through a descriptor of its own: FAT through fusefat reads
  // zeros, through the descriptor that wrote them, from bytes that
  // copy_file_range put there.
  const unique_fd reread = open_file(descriptor_path(work.fd.get()).c_str(), O_RDONLY);
  const rewrite_target reading{.fd = reread ? reread.get() : work.fd.get()};
  if (const read_back found = check_written(update, change, reading, *end); found != read_back::whole)
    return found == read_back::misplaced ? unzip_status::damaged : status::failure;
  if (!put_in_place(update, work)) return failure_status(errno);
  return status::success;
}

// File systems that share a copy's blocks with the original, so that a
// new archive costs what changes: XFS with reflink (the default of
// mkfs.xfs), btrfs, bcachefs, and OpenZFS through copy_file_range.
bool clones(int fd) {
  constexpr long xfs_magic = 0x58465342;
  constexpr long bcachefs_magic = 0xca451a4e;
  constexpr long zfs_magic = 0x2fc12fc1;
  struct statfs about {};
  if (::fstatfs(fd, &about) != 0) return false;
  const auto type = static_cast<long>(about.f_type);
  return type == xfs_magic || type == BTRFS_SUPER_MAGIC || type == bcachefs_magic || type == zfs_magic;
}

// A file system in user space may not keep a write into the middle of a
// file: fusefat loses the end of one that goes on past the file's end,
// though it reads back whole until the file system is unmounted. There a
// new archive is written, whole, as such a file system keeps one.
bool in_user_space(int fd) {
  constexpr long fuse_magic = 0x65735546;
  struct statfs about {};
  return ::fstatfs(fd, &about) != 0 || static_cast<long>(about.f_type) == fuse_magic;
}

// A member large against the archive costs about as much either way, and
// a write in place leaves the archive not whole for longer.
constexpr std::uint64_t large_share = 8;

// Whether an add goes after the last member, in place: where a new archive
// would cost a copy of the whole, and the archive is one that a write in
// place keeps as it was (nothing after its end record, no bytes before it
// that its offsets do not count, one name: a hard link keeps the old
// content otherwise).
bool adds_in_place(const archive_update& update, const archive_change& change) {
  const archive_table& table = update.table;
  return change.removed.empty() && change.added && change.added->size <= table.file_size / large_share &&
         table.archive_end == table.file_size && table.uncounted == 0 && update.original.st_nlink == 1 &&
         !clones(update.lock.get()) && !on_network_file_system(update.lock.get()) && !in_user_space(update.lock.get());
}

// Whether a new file could be given the archive's owner and group: root
// may give any; the owner may give its own group, or another that it
// belongs to.
bool may_give_owner(const struct stat& archive) {
  if (::geteuid() == 0) return true;
  if (::geteuid() != archive.st_uid) return false;
  if (::getegid() == archive.st_gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, archive.st_gid) != groups.begin() + got;
}

// Whether the archive `fd`, `size` bytes long, reads back as an archive of
// `entries` members, once the old bytes are back.
bool reads_back(int fd, std::uint64_t size, std::uint64_t entries) {
  const auto extent = walk_central_directory(fd, size, [](const directory_entry&) {});
  return extent && extent->entries == entries;
}

enum class in_place_outcome { written, undone, failed };

// A write in place: first the rollback record of every byte it changes,
// flushed, then the new bytes over the old ones, flushed and read back,
// then the record removed. Any failure, an interruption among them, puts
// the old bytes back before the status says so; the record goes only once
// they read back so. A file system that loses writes into the middle of a
// file (FAT through fusefat) thus fails a write in place, and does not
// leave an archive without its directory.
in_place_outcome write_in_place(archive_update& update, const archive_change& change, const new_layout& layout,
                                std::uint64_t from, int& status_of) {
  const int fd = update.lock.get();
  const fs::path record_path = beside_name(update.archive, rollback_record_word);
  stop_for_test_at("before-record");
  const unique_fd record = write_rollback_record(record_path, fd, update.original, from, update.folder.get());
  if (!record) {
    status_of = failure_status(errno);
    return in_place_outcome::undone;
  }
  stop_for_test_at("after-record");
  const rewrite_target target{.fd = fd, .in_place = true, .from = from, .held = record.get()};
  const std::optional<std::uint64_t> end = write_changed_archive(update, change, layout, target);
  const bool written = end &&
                       (*end >= static_cast<std::uint64_t>(update.original.st_size) ||
                        retry_on_eintr([&] { return ::ftruncate(fd, static_cast<off_t>(*end)); }) == 0) &&
                       note_written_end(record.get(), *end) && ::fsync(fd) == 0;
  status_of = written ? status::failure : failure_status(errno);
  const read_back found = written ? check_written(update, change, target, *end) : read_back::unreadable;
  if (found == read_back::misplaced) status_of = unzip_status::damaged;
  if (found == read_back::whole) {
    stop_for_test_at("before-record-removal");
    if (remove_rollback_record(record_path, update.folder.get())) {
      status_of = status::success;
      return in_place_outcome::written;
    }
  }
  // The old bytes back; a record that stays undoes the write at the next run.
  if (!put_back(record.get(), fd) ||
      !reads_back(fd, static_cast<std::uint64_t>(update.original.st_size), update.table.entries))
    return in_place_outcome::failed;
  (void)remove_rollback_record(record_path, update.folder.get());
  return in_place_outcome::undone;
}

struct in_place_result {
  in_place_outcome outcome;
  int status;
};

// A write in place once no reader of vexa's reads the archive.
in_place_result change_in_place(archive_update& update, const archive_change& change, const new_layout& layout) {
  if (take_reading_lock(update.lock.get(), true) == lock_outcome::held)
    return {in_place_outcome::undone, interruption_received() ? status::failure : status::busy};
  int status_of = status::failure;
  const in_place_outcome outcome = write_in_place(update, change, layout, layout.first_changed_byte(), status_of);
  return {outcome, outcome == in_place_outcome::failed ? status::failure : status_of};
}

}  // namespace

int begin_update(std::string_view archive, archive_update& update) {
  if (const int locked = lock_archive(archive, update); locked != status::success) return locked;
  const fs::path folder = update.archive.parent_path();
  if (!folder_takes_a_rename(folder)) return status::failure;
  update.folder = open_file(folder.c_str(), O_RDONLY | O_DIRECTORY);
  remove_leftover_work_files(update.archive);
  // A write in place that did not finish is undone before anything else.
  const rollback undone = roll_back(beside_name(update.archive, rollback_record_word), update.lock.get(),
                                    update.original, update.folder.get());
  if (undone == rollback::failed) return status::failure;
  if (undone == rollback::restored && ::fstat(update.lock.get(), &update.original) != 0) return status::failure;
  std::optional<archive_table> table =
      read_archive_table(update.lock.get(), static_cast<std::uint64_t>(update.original.st_size));
  // unzip says why, as it does to list: 9 for no ZIP archive.
  if (!table) return why_unlistable(update.lock.get());
  update.table = std::move(*table);
  // A member that does not lie where its entry says, or runs into another,
  // would be copied cut short or with another's bytes: the archive is
  // damaged, and a write would only damage it further.
  update.extents = member_extents(update.table);
  if (!layout_is_sound(update.lock.get(), update.table, update.extents)) return unzip_status::damaged;
  return read_member_table(update.table, update.lock.get(), update.members);
}

int finish_update(archive_update& update, const archive_change& change) {
  // A new file that could not be the archive owner's, or its group's,
  // would hand the archive to another: the write goes in place, where the
  // archive keeps its inode, and with it its owner, group, mode, ACL and
  // attributes.
  const new_layout layout(update.table, update.extents, change);
  if (!may_give_owner(update.original)) {
    if (update.original.st_nlink != 1 || update.table.archive_end != update.table.file_size ||
        update.table.uncounted != 0)
      return status::failure;
    return change_in_place(update, change, layout).status;
  }
  if (!adds_in_place(update, change)) return write_by_rename(update, change, layout);
  const in_place_result added = change_in_place(update, change, layout);
  // An add that was undone (one that did not read back, say) goes the way
  // of a new archive, which such a file system writes whole; a full disk,
  // a reader that held on, or an interruption ends it.
  if (added.outcome != in_place_outcome::undone || added.status != status::failure || interruption_received())
    return added.status;
  return write_by_rename(update, change, layout);
}
