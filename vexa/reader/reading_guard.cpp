#include "reading_guard.hpp"

#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "lib/file_facts.hpp"
#include "lib/retry.hpp"
#include "vexa/coordination/beside_names.hpp"
#include "vexa/coordination/reading_lock.hpp"
#include "vexa/coordination/rollback_record.hpp"

namespace fs = std::filesystem;

namespace {

// A record beside the archive is a write in place that a crash cut short.
// A writer at work holds the archive's lock and undoes its own; a caller
// who may not write the archive reads it as it stands.
void undo_unfinished_write(const archive_argument& archive) {
  // The record is named after the file the archive's name leads to, in its
  // folder; only a link as the last component leads elsewhere.
  fs::path resolved(archive.opened);
  struct stat named {};
  if (::lstat(resolved.c_str(), &named) != 0) return;
  if (S_ISLNK(named.st_mode)) {
    std::error_code error;
    resolved = fs::canonical(resolved, error);
    if (error) return;
  }
  const fs::path record = beside_name(resolved, rollback_record_word);
  if (::access(record.c_str(), F_OK) != 0) return;
  // O_NONBLOCK: a FIFO put in the archive's place must not hold vexa.
  const unique_fd writable = open_file(resolved.c_str(), O_RDWR | O_NONBLOCK);
  struct stat about {};
  if (!writable || ::fstat(writable.get(), &about) != 0 || !same_file(about, archive.about)) return;
  if (retry_on_eintr([&] { return ::flock(writable.get(), LOCK_EX | LOCK_NB); }) != 0) return;
  const unique_fd folder = open_file(resolved.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  (void)roll_back(record, writable.get(), about, folder.get());
}

}  // namespace

void guard_reading(archive_argument& archive) {
  if (!archive.fd || !S_ISREG(archive.about.st_mode) || on_network_file_system(archive.fd.get())) return;
  undo_unfinished_write(archive);
  (void)take_reading_lock(archive.fd.get(), false);
  (void)::fstat(archive.fd.get(), &archive.about);
}
