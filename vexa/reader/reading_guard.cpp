#include "reading_guard.hpp"

#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include "lib/file_facts.hpp"
#include "lib/retry.hpp"
#include "vexa/coordination/beside_names.hpp"
#include "vexa/coordination/reading_lock.hpp"
#include "vexa/coordination/rollback_record.hpp"

namespace fs = std::filesystem;

namespace {

// A reader that finds a record while a writer holds the writers' lock
// (one that puts the old bytes back, or another reader that does) looks
// again this often, this far apart: that writer is done in a moment.
constexpr int cleanup_attempts = 100;
constexpr timespec cleanup_pause{0, 10'000'000};

// The file the archive's name leads to, after which what a writer keeps
// beside it is named, in its folder; only a link as the last component
// leads elsewhere.
std::optional<fs::path> named_file(const archive_argument& archive) {
  fs::path resolved(archive.opened);
  struct stat named {};
  if (::lstat(resolved.c_str(), &named) != 0) return std::nullopt;
  if (S_ISLNK(named.st_mode)) {
    std::error_code error;
    resolved = fs::canonical(resolved, error);
    if (error) return std::nullopt;
  }
  return resolved;
}

bool lies_beside(const fs::path& path) { return ::access(path.c_str(), F_OK) == 0; }

enum class cleanup { done, writer_at_work };

// What a killed writer left beside the archive, undone under the writers'
// lock: the bytes of a write in place put back, and a work file removed.
// Only a caller who may write the archive does it, and only while the name
// still leads to the file it locks (another writer may have renamed a new
// archive into place). A caller who may not write reads it as it stands.
cleanup clean_up_after_a_crash(const fs::path& resolved, const archive_argument& archive) {
  // O_NONBLOCK: a FIFO put in the archive's place must not hold vexa.
  const unique_fd writable = open_file(resolved.c_str(), O_RDWR | O_NONBLOCK);
  struct stat about {};
  if (!writable || ::fstat(writable.get(), &about) != 0 || !same_file(about, archive.about)) return cleanup::done;
  if (retry_on_eintr([&] { return ::flock(writable.get(), LOCK_EX | LOCK_NB); }) != 0)
    return errno == EWOULDBLOCK ? cleanup::writer_at_work : cleanup::done;
  struct stat named {};
  if (::stat(resolved.c_str(), &named) != 0 || !same_file(named, about)) return cleanup::done;
  const unique_fd folder = open_file(resolved.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  (void)roll_back(beside_name(resolved, rollback_record_word), writable.get(), about, folder.get());
  (void)remove_writers_leftover(beside_name(resolved, work_file_word), writable.get(), about);
  return cleanup::done;
}

}  // namespace

// A record is looked for once the lock is held: a write in place that the
// reader waited for may have been killed meanwhile, its record left. The
// lock is let go for the roll-back, which takes it exclusively.
void guard_reading(archive_argument& archive) {
  if (!archive.fd || !S_ISREG(archive.about.st_mode) || on_network_file_system(archive.fd.get())) return;
  const std::optional<fs::path> resolved = named_file(archive);
  for (int attempt = 1;; ++attempt) {
    (void)take_reading_lock(archive.fd.get());
    if (!resolved || attempt > cleanup_attempts) break;
    const bool record = lies_beside(beside_name(*resolved, rollback_record_word));
    if (!record && !lies_beside(beside_name(*resolved, work_file_word))) break;
    let_go_of_reading_lock(archive.fd.get());
    if (clean_up_after_a_crash(*resolved, archive) == cleanup::writer_at_work && record) {
      ::nanosleep(&cleanup_pause, nullptr);
      continue;
    }
    (void)take_reading_lock(archive.fd.get());
    break;
  }
  (void)::fstat(archive.fd.get(), &archive.about);
}
