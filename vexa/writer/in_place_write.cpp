#include "in_place_write.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "lib/interruption.hpp"
#include "lib/retry.hpp"
#include "read_back.hpp"
#include "test_stops.hpp"
#include "vexa/coordination/beside_names.hpp"
#include "vexa/coordination/reading_lock.hpp"
#include "vexa/coordination/rollback_record.hpp"
#include "vexa/status.hpp"
#include "vexa/zip/central_directory.hpp"

namespace fs = std::filesystem;

namespace {

// Whether the archive `fd`, `size` bytes long, reads back as an archive of
// `entries` members, once the old bytes are back.
bool reads_back(int fd, std::uint64_t size, std::uint64_t entries) {
  const auto extent = walk_central_directory(fd, size, [](const directory_entry&) {});
  return extent && extent->entries == entries;
}

// The new bytes over the old ones from `from` on, cut to the new end where
// the archive shrinks, that end noted in the record, and flushed; the end,
// nullopt with errno set where that failed.
std::optional<std::uint64_t> write_over(const archive_update& update, const archive_change& change,
                                        const new_layout& layout, const rewrite_target& target) {
  const int fd = update.archive_fd.get();
  const std::optional<std::uint64_t> end = write_changed_archive(update, change, layout, target);
  const bool written = end &&
                       (*end >= static_cast<std::uint64_t>(update.original.st_size) ||
                        retry_on_eintr([&] { return ::ftruncate(fd, static_cast<off_t>(*end)); }) == 0) &&
                       note_written_end(target.held, *end) && ::fsync(fd) == 0;
  return written ? end : std::nullopt;
}

// An add of a member that is encoded in memory, encoded before its record
// is written: the record then says where the write will end and what it
// writes, and needs no note after it, nor the page that the note would
// dirty, nor its removal flushed. nullopt where the write is not known
// before.
std::optional<planned_write> encode_ahead(const archive_update& update, archive_change& change,
                                          const new_layout& layout, std::uint64_t from) {
  if (!change.removed.empty() || !change.added || !encoded_in_memory(change.added->size)) return std::nullopt;
  added_member& added = *change.added;
  added.encoded =
      encode_member(added.description, added.source, added.size, update.archive_fd.get(), from, added.encryption);
  if (!added.encoded) return std::nullopt;
  added.encoded_at = from;
  return plan_in_place(update, change, layout, from);
}

// The old bytes back; a record that stays undoes the write at the next run.
in_place_outcome undo(const archive_update& update, const fs::path& record_path, int record) {
  const int fd = update.archive_fd.get();
  if (!put_back(record, fd) ||
      !reads_back(fd, static_cast<std::uint64_t>(update.original.st_size), update.table.entries))
    return in_place_outcome::failed;
  (void)remove_rollback_record(record_path, update.folder.get());
  return in_place_outcome::undone;
}

// First the rollback record of every byte the write changes, flushed, then
// the new bytes over the old ones, flushed and read back, then the record
// removed. Any failure, an interruption among them, puts the old bytes
// back before the status says so; the record goes only once they read
// back so. A file system that loses writes into the middle of a file (FAT
// through fusefat) thus fails a write in place, and does not leave an
// archive without its directory.
in_place_result write_in_place(archive_update& update, const archive_change& asked, const new_layout& layout,
                               std::uint64_t from) {
  const int fd = update.archive_fd.get();
  const fs::path record_path = beside_name(update.archive, rollback_record_word);
  archive_change change = asked;
  const std::optional<planned_write> planned = encode_ahead(update, change, layout, from);
  stop_for_test_at("before-record");
  const unique_fd record = write_rollback_record(record_path, fd, update.original, from, update.folder.get(), planned);
  if (!record) return {in_place_outcome::undone, failure_status(errno)};
  stop_for_test_at("after-record");
  const rewrite_target target{.fd = fd, .in_place = true, .from = from, .held = record.get()};
  const std::optional<std::uint64_t> end = write_over(update, change, layout, target);
  int status_of_write = end ? status::failure : failure_status(errno);
  const read_back found = end ? check_written(update, change, layout, target, *end) : read_back::unreadable;
  if (found == read_back::misplaced) status_of_write = unzip_status::damaged;
  if (found == read_back::whole) {
    stop_for_test_at("before-record-removal");
    const bool proves_it = planned && planned->end == *end;
    if (remove_rollback_record(record_path, proves_it ? -1 : update.folder.get()))
      return {in_place_outcome::written, status::success};
  }
  return {undo(update, record_path, record.get()), status_of_write};
}

}  // namespace

bool keeps_in_place(const archive_update& update) {
  return update.original.st_nlink == 1 && update.table.archive_end == update.table.file_size &&
         update.table.uncounted == 0;
}

in_place_result change_in_place(archive_update& update, const archive_change& change, const new_layout& layout) {
  if (take_in_place_lock(update.archive_fd.get()) == lock_outcome::held)
    return {in_place_outcome::undone, interruption_received() ? status::failure : status::busy};
  const in_place_result result = write_in_place(update, change, layout, layout.first_changed_byte());
  return {result.outcome, result.outcome == in_place_outcome::failed ? status::failure : result.status};
}
