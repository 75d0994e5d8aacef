#include "archive_update.hpp"

#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "archive_rewrite.hpp"
#include "file_attributes.hpp"
#include "shared/interruption.hpp"
#include "shared/retry.hpp"
#include "shared/status.hpp"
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

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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

int failure_status(int error) { return error == ENOSPC || error == EDQUOT ? status::disk_full : status::failure; }

}  // namespace

int begin_update(std::string_view archive, archive_update& update) {
  if (const int locked = lock_archive(archive, update); locked != status::success) return locked;
  const fs::path folder = update.archive.parent_path();
  if (!folder_takes_a_rename(folder)) return status::failure;
  update.folder = open_file(folder.c_str(), O_RDONLY | O_DIRECTORY);
  remove_leftover_work_files(update.archive);
  std::optional<archive_table> table =
      read_archive_table(update.lock.get(), static_cast<std::uint64_t>(update.original.st_size));
  // unzip says why, as it does to list: 9 for no ZIP archive.
  if (!table) return why_unlistable(update.lock.get());
  update.table = std::move(*table);
  return read_member_table(update.table, update.lock.get(), update.members);
}

int finish_update(archive_update& update, const archive_change& change) {
  work_file work;
  work.fd = create_work_file(update.archive, work.path);
  if (!work.fd) return failure_status(errno);
  if (!write_changed_archive(update, change, work.fd.get()) || !put_in_place(update, work))
    return failure_status(errno);
  return status::success;
}
