#include "archive_rewrite.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include "lib/interruption.hpp"
#include "lib/positioned_io.hpp"
#include "lib/range_copy.hpp"
#include "member_encoding.hpp"
#include "vexa/coordination/rollback_record.hpp"
#include "vexa/zip/crc32.hpp"
#include "vexa/zip/member_layout.hpp"

namespace {

// Writes that follow each other, gathered into blocks of a MiB: a central
// directory is many records of a few dozen bytes. On no descriptor (-1),
// nothing is written, and the bytes are only taken into a CRC.
class sequential_output {
 public:
  // `gathered`: in blocks of 8 MiB, so that a write in place of a member
  // and the directory of 100,000 members goes out in one write.
  sequential_output(int fd, bool gathered) : fd_(fd), block_(std::size_t{1} << (gathered ? 23 : 20)) {}
  bool planning() const { return fd_ < 0; }
  std::uint32_t crc() const { return crc_; }
  std::uint64_t position() const { return at_ + pending_.size(); }
  bool append(std::string_view bytes) {
    pending_ += bytes;
    return pending_.size() < block_ || flush();
  }
  bool flush() {
    if (planning())
      crc_ = crc32_of(pending_, crc_);
    else if (!write_all_at(fd_, pending_.data(), pending_.size(), at_))
      return false;
    at_ += pending_.size();
    pending_.clear();
    return true;
  }
  // Past bytes written at `at` by other means; nothing may be pending.
  void skip_to(std::uint64_t at) { at_ = at; }
  // Writes what is pending from `split` on first, then the rest.
  bool flush_from_first(std::uint64_t split) {
    if (planning() || split <= at_ || split >= position()) return flush();
    const auto head = static_cast<std::size_t>(split - at_);
    if (!write_all_at(fd_, pending_.data() + head, pending_.size() - head, split) ||
        !write_all_at(fd_, pending_.data(), head, at_))
      return false;
    at_ += pending_.size();
    pending_.clear();
    return true;
  }

 private:
  int fd_;
  std::size_t block_;
  std::uint64_t at_ = 0;
  std::string pending_;
  std::uint32_t crc_ = 0;
};

// Kept bytes that lie one after another in the old file go over in one
// copy: the leading bytes and the members up to the first change, most
// often, which keep their offsets and can be cloned.
struct kept_run {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::uint64_t length = 0;
};

// Where the old archive's bytes are read from: the archive, or, from
// `from` on, the rollback record of a write in place.
struct old_bytes {
  int archive_fd = -1;
  std::uint64_t from = UINT64_MAX;
  int held = -1;
};

bool copy_old(const old_bytes& old, std::uint64_t at, int to, std::uint64_t to_at, std::uint64_t length) {
  const std::uint64_t below = at < old.from ? std::min(length, old.from - at) : 0;
  if (below > 0 && !copy_range(old.archive_fd, at, to, to_at, below)) return false;
  if (below == length) return true;
  return copy_range(old.held, rollback_bytes_at + (at + below - old.from), to, to_at + below, length - below);
}

bool copy_run(const old_bytes& old, const rewrite_target& target, const kept_run& run, sequential_output& out) {
  if (run.length == 0) return true;
  if (!out.flush()) return false;
  // A write in place leaves what stays where it was alone. A plan covers
  // only new bytes.
  const bool stays = target.in_place && run.from == run.to && run.from + run.length <= target.from;
  if (!stays && (out.planning() || !copy_old(old, run.from, target.fd, run.to, run.length))) return false;
  out.skip_to(run.to + run.length);
  return true;
}

// A header written back into the middle of a file that is being written
// is read back: FAT through fusefat reads zeros back from such a file and
// loses such a write, which must fail the write, not damage the archive.
bool write_checked(int fd, const std::string& bytes, std::uint64_t at) {
  std::string found(bytes.size(), '\0');
  if (!write_all_at(fd, bytes.data(), bytes.size(), at)) return false;
  if (read_exactly_at(fd, found.data(), found.size(), at) && found == bytes) return true;
  errno = EIO;
  return false;
}

bool write_added(const added_member& added, int work, sequential_output& out, std::string& central) {
  if (!out.flush()) return false;
  const std::uint64_t at = out.position();
  if (added.encoded && added.encoded_at == at) {
    central = added.encoded->central;
    return out.append(added.encoded->bytes);
  }
  if (out.planning()) return false;
  std::optional<encoded_member> encoded =
      encode_member(added.description, added.source, added.size, work, at, added.encryption);
  if (!encoded) return false;
  central = std::move(encoded->central);
  if (!encoded->data_written) return out.append(encoded->bytes);
  if (!write_checked(work, encoded->bytes, at)) return false;
  out.skip_to(at + encoded->size);
  return true;
}

// The new member as written: its central header and its size in the file.
struct written_member {
  std::string central;
  std::uint64_t size = 0;
};

// Writes the members in the file's order: the bytes before the first, the
// kept extents, each run of them that lies together in the old file in one
// copy, and the new member where the layout puts it. So a member never
// moves towards the end past bytes not yet copied, and the bytes before
// the first change stay where they are.
bool write_members(const archive_update& update, const new_layout& layout, const archive_change& change,
                   const old_bytes& old, const rewrite_target& target, sequential_output& out, written_member& added) {
  const member_extents& extents = update.extents;
  kept_run current{.from = 0, .to = 0, .length = update.table.leading_size};
  const auto place_added = [&] {
    if (!copy_run(old, target, current, out) || !out.flush()) return false;
    const std::uint64_t at = out.position();
    if (!write_added(*change.added, target.fd, out, added.central)) return false;
    added.size = out.position() - at;
    current = {.from = 0, .to = out.position(), .length = 0};
    return true;
  };
  for (std::size_t index = 0; index < extents.size(); ++index) {
    if (cancelled()) return false;
    const member_extent extent = extents[index];
    if (change.added && extent.begin == layout.added_at() && !place_added()) return false;
    if (layout.dropped(extent.begin)) continue;
    if (current.length == 0 || current.from + current.length != extent.begin) {
      if (!copy_run(old, target, current, out)) return false;
      current = {.from = extent.begin, .to = current.to + current.length, .length = 0};
    }
    current.length += extent.end - extent.begin;
  }
  if (change.added && layout.added_at() == update.table.directory_at && !place_added()) return false;
  return copy_run(old, target, current, out);
}

// Writes the central directory in its old order, each kept entry as stored
// but for its offset, and the new member's entry in the place of the one
// it replaces or at the end. Returns the count of entries written.
std::optional<std::uint64_t> write_directory(const archive_update& update, const new_layout& layout,
                                             const archive_change& change, const written_member& added,
                                             sequential_output& out) {
  std::uint64_t entries = 0;
  const auto append = [&](std::string_view record) {
    ++entries;
    return out.append(record);
  };
  bool fine = true;
  auto removed = change.removed.begin();
  for_each_entry(update.table, [&](std::uint64_t index, const directory_entry& entry) {
    if (!fine) return;
    if (removed != change.removed.end() && *removed == index) {
      if (change.replaces && removed == change.removed.begin()) fine = append(added.central);
      ++removed;
      return;
    }
    const std::optional<std::string> record =
        relocated_record(entry.record, layout.offset_of(update.extents.begin_of(entry), added.size));
    if (!record) errno = EOVERFLOW;
    fine = record && append(*record);
  });
  if (fine && change.added && !change.replaces) fine = append(added.central);
  if (!fine) return std::nullopt;
  return entries;
}

}  // namespace

namespace {

std::optional<std::uint64_t> write_through(const archive_update& update, const archive_change& change,
                                           const new_layout& layout, const rewrite_target& target,
                                           sequential_output& out) {
  const old_bytes old{
      .archive_fd = update.archive_fd.get(), .from = target.in_place ? target.from : UINT64_MAX, .held = target.held};
  written_member added;
  if (!write_members(update, layout, change, old, target, out, added)) return std::nullopt;
  const std::uint64_t directory_at = out.position();
  const std::optional<std::uint64_t> entries = write_directory(update, layout, change, added, out);
  if (!entries) return std::nullopt;
  const std::uint64_t directory_size = out.position() - directory_at;
  // An empty directory's offset is 0 even after leading bytes: unzip looks
  // for it there, and reads the bytes before it as a self-extractor's.
  const std::uint64_t recorded_at = *entries == 0 ? 0 : directory_at;
  if (!out.append(end_records(*entries, directory_size, recorded_at, update.table.comment))) return std::nullopt;
  // A new member written in place over the old directory and end records
  // leaves, until the new ones follow, an archive that no other program
  // can read. Where the new directory lies wholly past the old end, it
  // goes first: a reader in between finds every old member through it.
  const bool directory_first = target.in_place && directory_at >= update.table.file_size;
  if (!(directory_first ? out.flush_from_first(directory_at) : out.flush())) return std::nullopt;
  return out.position();
}

}  // namespace

std::optional<std::uint64_t> write_changed_archive(const archive_update& update, const archive_change& change,
                                                   const new_layout& layout, const rewrite_target& target) {
  sequential_output out(target.fd, target.in_place);
  return write_through(update, change, layout, target, out);
}

std::optional<planned_write> plan_in_place(const archive_update& update, const archive_change& change,
                                           const new_layout& layout, std::uint64_t from) {
  // In blocks of a MiB, not gathered: the plan holds no more of the new
  // directory than that, where the write that follows holds it all.
  sequential_output out(-1, false);
  const std::optional<std::uint64_t> end =
      write_through(update, change, layout, {.fd = -1, .in_place = true, .from = from, .held = -1}, out);
  if (!end) return std::nullopt;
  return planned_write{.end = *end, .crc = out.crc()};
}
