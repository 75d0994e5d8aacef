// Writing an archive through zip without ever losing it: the new archive is
// made in a replacement folder beside the old one and renamed over it.
#include "archive_update.hpp"

#include <sys/file.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "info_zip.hpp"
#include "interruption.hpp"
#include "status.hpp"

namespace fs = std::filesystem;

namespace {

// Another writer that renamed a new archive into place meanwhile makes a
// lock stale; this many in a row means something else keeps replacing it.
constexpr int lock_attempts = 1000;

constexpr const char* old_name = "old.zip";
constexpr const char* new_name = "new.zip";

bool lock_exclusively(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR || interruption_received()) return false;
  }
  return true;
}

// NFS emulates flock with a lock on the whole file, which an exclusive lock
// may take only through a descriptor open for writing. An archive that
// vexa may not write to can still be replaced, and is locked read-only.
// O_NONBLOCK: a FIFO given as ARCHIVE must not hold vexa at its open.
unique_fd open_for_lock(const fs::path& archive) {
  if (unique_fd fd = open_file(archive.c_str(), O_RDWR | O_NONBLOCK)) return fd;
  return open_file(archive.c_str(), O_RDONLY | O_NONBLOCK);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The lock is on the inode: it holds only while the name still leads there.
bool lock_archive(std::string_view archive, archive_update& update) {
  for (int attempt = 0; attempt < lock_attempts; ++attempt) {
    std::error_code error;
    fs::path resolved = fs::canonical(fs::path(archive), error);
    if (error) return false;
    unique_fd fd = open_for_lock(resolved);
    if (!fd || !lock_exclusively(fd.get())) return false;
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd.get(), &locked) != 0 || !S_ISREG(locked.st_mode)) return false;
    if (::stat(resolved.c_str(), &named) != 0 || !same_file(locked, named)) continue;
    update.archive = std::move(resolved);
    update.lock = std::move(fd);
    update.original = locked;
    return true;
  }
  return false;
}

bool sync_and_close(unique_fd fd) { return fd && ::fsync(fd.get()) == 0; }

// Owner and group where vexa may give them (root may), else the group
// alone (a user who belongs to it may).
bool give_owner(int fd, const struct stat& original) {
  return ::fchown(fd, original.st_uid, original.st_gid) == 0 ||
         ::fchown(fd, static_cast<uid_t>(-1), original.st_gid) == 0;
}

// The mode always; an archive that stays vexa's user's is no failure.
bool take_over_attributes(int fd, const struct stat& original) {
  give_owner(fd, original);
  // fchown may clear the set-id bits, so the mode goes on after it.
  return ::fchmod(fd, original.st_mode & 07777) == 0;
}

bool put_in_place(const archive_update& update) {
  const fs::path made = update.replacement_folder->path() / new_name;
  unique_fd fd = open_file(made.c_str(), O_RDONLY);
  if (!fd || !take_over_attributes(fd.get(), update.original) || !sync_and_close(std::move(fd))) return false;
  if (::rename(made.c_str(), update.archive.c_str()) != 0) return false;
  return sync_and_close(open_file(update.archive.parent_path().c_str(), O_RDONLY | O_DIRECTORY));
}

}  // namespace

int begin_update(std::string_view archive, archive_update& update) {
  if (!lock_archive(archive, update)) return status::failure;
  update.replacement_folder.emplace(update.archive.parent_path());
  if (!update.replacement_folder->made()) return status::failure;
  std::error_code error;
  fs::create_symlink(update.archive, update.replacement_folder->path() / old_name, error);
  return error ? status::failure : status::success;
}

std::string archive_to_read(const archive_update& update) {
  return (update.replacement_folder->path() / old_name).string();
}

int zip_and_replace(archive_update& update, std::span<const std::string> arguments, const char* working_directory) {
  const unique_fd null_device = open_file("/dev/null", O_WRONLY);
  if (!null_device) return status::failure;
  const fs::path& folder = update.replacement_folder->path();
  // zip's own temporary files go into the replacement folder too (-b), so that
  // nothing of it lands beside the archive or in TMPDIR.
  std::vector<std::string> argv{
      "-q", "-b", folder.string(), "--out", (folder / new_name).string(), archive_to_read(update)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  child_process zip = start_info_zip(info_zip_program::zip, argv,
                                     {.standard_output = null_device.get(), .working_directory = working_directory});
  if (const int zip_status = status_of(zip.wait()); zip_status != status::success) return zip_status;
  return put_in_place(update) ? status::success : status::failure;
}
