#include "archive_update.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "archive_lock.hpp"
#include "archive_owner.hpp"
#include "archive_rewrite.hpp"
#include "file_attributes.hpp"
#include "in_place_write.hpp"
#include "lib/file_system.hpp"
#include "lib/interruption.hpp"
#include "read_back.hpp"
#include "test_stops.hpp"
#include "vexa/coordination/beside_names.hpp"
#include "vexa/coordination/rollback_record.hpp"
#include "work_file_name.hpp"

namespace fs = std::filesystem;

namespace {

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
      !take_over_attributes(update.archive_fd.get(), update.archive.c_str(), fd, work.path.c_str(), update.original))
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

int write_by_rename(archive_update& update, const archive_change& change, const new_layout& layout) {
  work_file work;
  work.fd = create_work_file(update.archive, update.archive_fd.get(), update.original, work.path);
  if (!work.fd) return failure_status(errno);
  const rewrite_target target{.fd = work.fd.get()};
  const std::optional<std::uint64_t> end = write_changed_archive(update, change, layout, target);
  if (!end) return failure_status(errno);
  // Read back through a descriptor of its own: FAT through fusefat reads
  // zeros, through the descriptor that wrote them, from bytes that
  // copy_file_range put there.
  const unique_fd reread = open_file(descriptor_path(work.fd.get()).c_str(), O_RDONLY);
  const rewrite_target reading{.fd = reread ? reread.get() : work.fd.get()};
  if (const read_back found = check_written(update, change, layout, reading, *end); found != read_back::whole)
    return found == read_back::misplaced ? unzip_status::damaged : status::failure;
  if (!put_in_place(update, work)) return failure_status(errno);
  return status::success;
}

// A member large against the archive costs about as much either way, and
// a write in place leaves the archive not whole for longer.
constexpr std::uint64_t large_share = 8;

// Whether an add goes after the last member, in place: where a new archive
// would cost a copy of the whole, or, on a file system that clones, a
// clone of it, which costs more at every add as the archive's extents
// multiply (606 after 1,100 adds on XFS, the clone then taking 6.8 ms);
// and the archive is one that a write in place keeps as it was. Not on a
// network file system, where readers take no lock, nor on one in user
// space, which may lose a write into the middle of a file.
bool adds_in_place(const archive_update& update, const archive_change& change) {
  const file_system_kind kind = file_system_of(update.archive_fd.get());
  return change.removed.empty() && change.added && change.added->size <= update.table.file_size / large_share &&
         keeps_in_place(update) && (kind == file_system_kind::plain || kind == file_system_kind::cloning);
}

// A write in place that did not finish is undone before anything else.
int roll_back_unfinished_write(archive_update& update) {
  const rollback undone = roll_back(beside_name(update.archive, rollback_record_word), update.archive_fd.get(),
                                    update.original, update.folder.get());
  if (undone == rollback::failed) return status::failure;
  if (undone == rollback::restored && ::fstat(update.archive_fd.get(), &update.original) != 0) return status::failure;
  return status::success;
}

// The table and the names of the archive, checked.
int read_archive(archive_update& update) {
  const int fd = update.archive_fd.get();
  std::optional<archive_table> table = read_archive_table(fd, static_cast<std::uint64_t>(update.original.st_size));
  // unzip says why, as it does to list: 9 for no ZIP archive.
  if (!table) return why_unlistable(fd);
  update.table = std::move(*table);
  // A member that does not lie where its entry says, or runs into another,
  // would be copied cut short or with another's bytes: the archive is
  // damaged, and a write would only damage it further.
  update.extents = member_extents(update.table);
  if (!extents_are_sound(fd, update.table, update.extents)) return unzip_status::damaged;
  return read_member_table(update.table, fd, update.members);
}

}  // namespace

int begin_update(std::string_view archive, archive_update& update) {
  if (const int locked = lock_archive(archive, update); locked != status::success) return locked;
  const fs::path folder = update.archive.parent_path();
  if (!folder_takes_a_rename(folder)) return status::failure;
  update.folder = open_file(folder.c_str(), O_RDONLY | O_DIRECTORY);
  remove_leftover_work_file(update.archive, update.archive_fd.get(), update.original);
  if (const int undone = roll_back_unfinished_write(update); undone != status::success) return undone;
  return read_archive(update);
}

int finish_update(archive_update& update, const archive_change& change) {
  // A write that moves or drops members reads each one's local header
  // first; an add in place moves none, and its reading would cost what
  // the archive holds.
  const bool moves_nothing = may_give_owner(update.original) && adds_in_place(update, change);
  if (!moves_nothing && !layout_is_sound(update.archive_fd.get(), update.table, update.extents))
    return unzip_status::damaged;
  const new_layout layout(update.table, update.extents, change);
  if (!may_give_owner(update.original)) return write_for_another_owner(update, change, layout);
  if (!adds_in_place(update, change)) return write_by_rename(update, change, layout);
  const in_place_result added = change_in_place(update, change, layout);
  // An add that was undone (one that did not read back, say) goes the way
  // of a new archive, which such a file system writes whole; a full disk,
  // a reader that held on, or an interruption ends it.
  if (added.outcome != in_place_outcome::undone || added.status != status::failure || interruption_received())
    return added.status;
  return write_by_rename(update, change, layout);
}
