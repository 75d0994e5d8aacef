#include "archive_update.hpp"

#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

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
    update.replacement.archive = std::move(resolved);
    update.replacement.archive_fd = fd.get();
    update.replacement.original = locked;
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

bool open_with_libzip(archive_update& update) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = make_replacement_source(update.replacement, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return false;
  }
  update.zip.reset(zip_open_from_source(source, 0, &error));
  zip_error_fini(&error);
  if (!update.zip) zip_source_free(source);
  return update.zip != nullptr;
}

}  // namespace

int begin_update(std::string_view archive, archive_update& update) {
  if (const int locked = lock_archive(archive, update); locked != status::success) return locked;
  const fs::path folder = update.replacement.archive.parent_path();
  if (!folder_takes_a_rename(folder)) return status::failure;
  update.replacement.folder = open_file(folder.c_str(), O_RDONLY | O_DIRECTORY);
  remove_leftover_work_files(update.replacement.archive);
  // unzip says why, as it does to list: 9 for no ZIP archive.
  if (!open_with_libzip(update)) return why_unlistable(update.lock.get());
  return read_member_table(update.zip.get(), update.lock.get(), update.members);
}

int finish_update(archive_update& update) {
  if (zip_close(update.zip.get()) == 0) {
    (void)update.zip.release();
    return status::success;
  }
  const int error = update.replacement.write_errno;
  return error == ENOSPC || error == EDQUOT ? status::disk_full : status::failure;
}

bool delete_members(zip_t* zip, std::span<const zip_uint64_t> indexes) {
  for (const zip_uint64_t index : indexes) {
    if (zip_delete(zip, index) != 0) return false;
  }
  return true;
}
