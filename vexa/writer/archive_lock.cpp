#include "archive_lock.hpp"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "lib/file_facts.hpp"
#include "lib/retry.hpp"
#include "vexa/coordination/lock_wait.hpp"
#include "vexa/status.hpp"

namespace fs = std::filesystem;

namespace {

// Another writer that renamed a new archive into place meanwhile makes a
// lock stale; this many in a row means something else keeps replacing it.
constexpr int lock_attempts = 1000;
constexpr std::chrono::milliseconds lock_poll{20};

lock_try try_flock(int fd) {
  if (retry_on_eintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) return lock_try::taken;
  return errno == EWOULDBLOCK ? lock_try::held : lock_try::refused;
}

int lock_exclusively(int fd, std::chrono::steady_clock::time_point deadline) {
  switch (wait_for_lock([fd] { return try_flock(fd); }, deadline, lock_poll)) {
    case lock_wait::taken:
      return status::success;
    case lock_wait::timed_out:
      return status::busy;
    case lock_wait::refused:
    case lock_wait::interrupted:
      break;
  }
  return status::failure;
}

// Only an archive that the caller may write is written, as zip and Python
// would have it: the rename would replace one it may not (another user's,
// in a folder open to all; its own, made read-only). The descriptor open
// for writing is also what NFS needs, which emulates flock with a lock on
// the whole file that an exclusive lock may take only so.
// O_NONBLOCK: a FIFO given as ARCHIVE must not hold vexa at its open.
unique_fd open_for_lock(const fs::path& archive) { return open_file(archive.c_str(), O_RDWR | O_NONBLOCK); }

}  // namespace

// The lock is on the inode: it holds only while the name still leads there.
int lock_archive(std::string_view archive, archive_update& update) {
  const auto deadline = lock_wait_deadline();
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
    update.archive_fd = std::move(fd);
    return status::success;
  }
  return status::failure;
}
