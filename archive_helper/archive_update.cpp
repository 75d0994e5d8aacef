// Writing an archive through libzip without ever losing it: the archive is
// locked, read through the locked descriptor, and replaced whole.
#include "archive_update.hpp"

#include <sys/file.h>
#include <unistd.h>

#include <system_error>

#include "central_directory.hpp"
#include "interruption.hpp"
#include "replacement_source.hpp"
#include "status.hpp"

namespace fs = std::filesystem;

namespace {

// Another writer that renamed a new archive into place meanwhile makes a
// lock stale; this many in a row means something else keeps replacing it.
constexpr int lock_attempts = 1000;

bool lock_exclusively(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR || interruption_received()) return false;
  }
  return true;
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

// A writer killed outright (SIGKILL, a power cut) leaves its work file
// beside the archive. Under the lock, with the name checked to lead to the
// locked file, no other writer of this archive is at work: every
// .NAME.vexa-XXXXXX there is a leftover, and goes.
void remove_leftovers(const fs::path& archive) {
  const std::string prefix = "." + archive.filename().string() + ".vexa-";
  constexpr std::size_t suffix_size = 6;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(archive.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + suffix_size || !name.starts_with(prefix)) continue;
    if (entry.is_regular_file(error) && !entry.is_symlink(error)) fs::remove(entry.path(), error);
  }
}

bool open_archive(archive_update& update) {
  const auto survey = survey_central_directory(update.lock.get(), static_cast<std::uint64_t>(update.original.st_size));
  if (!survey) return false;
  update.leading_size = survey->leading_size;
  update.may_keep_members = !survey->flags_plain_ascii_as_utf8;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = make_replacement_source(update, &error);
  zip_error_fini(&error);
  if (source == nullptr) return false;
  update.zip.reset(zip_open_from_source(source, 0, &error));
  if (!update.zip) {
    zip_source_free(source);
    return false;
  }
  int comment_size = 0;
  if (const char* comment = zip_get_archive_comment(update.zip.get(), &comment_size, ZIP_FL_ENC_RAW))
    update.comment.assign(comment, static_cast<std::size_t>(comment_size));
  return true;
}

}  // namespace

int begin_update(std::string_view archive, archive_update& update) {
  if (!lock_archive(archive, update)) return status::failure;
  remove_leftovers(update.archive);
  if (!open_archive(update)) {
    // unzip says why, as it does to list: 9 for no ZIP archive.
    const int listed = read_listed_names(update.lock.get(), update.members);
    return listed == status::success ? status::failure : listed;
  }
  if (!read_stored_names(update.zip.get(), update.members)) return status::failure;
  if (!needs_listed_names(update.members)) return status::success;
  return read_listed_names(update.lock.get(), update.members);
}

int finish_update(archive_update& update) {
  if (zip_close(update.zip.get()) == 0) {
    (void)update.zip.release();
    return status::success;
  }
  return update.write_errno == ENOSPC || update.write_errno == EDQUOT ? status::disk_full : status::failure;
}

bool delete_members(zip_t* zip, std::span<const zip_uint64_t> indexes) {
  for (const zip_uint64_t index : indexes) {
    if (zip_delete(zip, index) != 0) return false;
  }
  return true;
}
