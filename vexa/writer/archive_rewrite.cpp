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

namespace {

// Writes that follow each other, gathered into blocks of a MiB: a central
// directory is many records of a few dozen bytes.
class sequential_output {
 public:
  // `gathered`: in blocks of 8 MiB, so that a write in place of a member
  // and the directory of 100,000 members goes out in one write.
  sequential_output(int fd, bool gathered) : fd_(fd), block_(std::size_t{1} << (gathered ? 23 : 20)) {}
  std::uint64_t position() const { return at_ + pending_.size(); }
  bool append(std::string_view bytes) {
    pending_ += bytes;
    return pending_.size() < block_ || flush();
  }
  bool flush() {
    if (!write_all_at(fd_, pending_.data(), pending_.size(), at_)) return false;
    at_ += pending_.size();
    pending_.clear();
    return true;
  }
  // Past bytes written at `at` by other means; nothing may be pending.
  void skip_to(std::uint64_t at) { at_ = at; }

 private:
  int fd_;
  std::size_t block_;
  std::uint64_t at_ = 0;
  std::string pending_;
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
  // A write in place leaves what stays where it was alone.
  const bool stays = target.in_place && run.from == run.to && run.from + run.length <= target.from;
  if (!stays && !copy_old(old, run.from, target.fd, run.to, run.length)) return false;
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
  std::optional<encoded_member> encoded =
      encode_member(added.description, added.source, added.size, work, at, added.encryption);
  if (!encoded) return false;
  central = std::move(encoded->central);
  if (!encoded->data_written) return out.append(encoded->bytes);
  if (!write_checked(work, encoded->bytes, at)) return false;
  out.skip_to(at + encoded->size);
  return true;
}

bool cancelled() {
  if (!interruption_received()) return false;
  errno = ECANCELED;
  return true;
}

// Walks the new archive's members in its directory's order, and says where
// each goes: `run(kept_run)` for bytes of the old file that go over in one
// copy, each once it is complete; `added(at)` for the new member, which
// returns its size in the file; `kept(entry, offset)` for each kept member
// and where its local header goes. The walk is the same each time, so that
// the members' bytes are written by one and their headers by the next.
template <typename Run, typename Added, typename Kept>
bool lay_out(const archive_table& table, const archive_change& change, const member_extents& extents, Run&& run,
             Added&& added, Kept&& kept) {
  kept_run current{.from = 0, .to = 0, .length = table.leading_size};
  const auto place_added = [&] {
    if (!run(current)) return false;
    const std::uint64_t at = current.to + current.length;
    const std::optional<std::uint64_t> size = added(at);
    if (!size) return false;
    current = {.from = 0, .to = at + *size, .length = 0};
    return true;
  };
  auto removed = change.removed.begin();
  bool fine = true;
  for_each_entry(table, [&](std::uint64_t index, const directory_entry& entry) {
    if (!fine) return;
    if (cancelled()) {
      fine = false;
      return;
    }
    if (removed != change.removed.end() && *removed == index) {
      if (change.replaces && removed == change.removed.begin()) fine = place_added();
      ++removed;
      return;
    }
    const member_extent extent = extents.of(entry);
    if (current.length == 0 || current.from + current.length != extent.begin) {
      if (!(fine = run(current))) return;
      current = {.from = extent.begin, .to = current.to + current.length, .length = 0};
    }
    fine = kept(entry, current.to + current.length);
    current.length += extent.end - extent.begin;
  });
  if (!fine) return false;
  if (change.added && !change.replaces && !place_added()) return false;
  return run(current);
}

}  // namespace

std::optional<std::uint64_t> write_changed_archive(const archive_update& update, const archive_change& change,
                                                   const rewrite_target& target) {
  const archive_table& table = update.table;
  const old_bytes old{
      .archive_fd = update.lock.get(), .from = target.in_place ? target.from : UINT64_MAX, .held = target.held};
  const member_extents extents(table);
  sequential_output out(target.fd, target.in_place);
  std::string added_central;
  std::uint64_t added_size = 0;
  const bool members_written = lay_out(
      table, change, extents, [&](const kept_run& run) { return copy_run(old, target, run, out); },
      [&](std::uint64_t at) -> std::optional<std::uint64_t> {
        if (!write_added(*change.added, target.fd, out, added_central)) return std::nullopt;
        added_size = out.position() - at;
        return added_size;
      },
      [](const directory_entry&, std::uint64_t) { return true; });
  if (!members_written) return std::nullopt;

  const std::uint64_t directory_at = out.position();
  std::uint64_t entries = 0;
  const bool directory_written = lay_out(
      table, change, extents, [](const kept_run&) { return true; },
      [&](std::uint64_t) -> std::optional<std::uint64_t> {
        ++entries;
        if (!out.append(added_central)) return std::nullopt;
        return added_size;
      },
      [&](const directory_entry& entry, std::uint64_t offset) {
        ++entries;
        const std::optional<std::string> record = relocated_record(entry.record, offset);
        if (!record) errno = EOVERFLOW;
        return record && out.append(*record);
      });
  if (!directory_written) return std::nullopt;
  const std::uint64_t directory_size = out.position() - directory_at;
  // An empty directory's offset is 0 even after leading bytes: unzip looks
  // for it there, and reads the bytes before it as a self-extractor's.
  const std::uint64_t recorded_at = entries == 0 ? 0 : directory_at;
  if (!out.append(end_records(entries, directory_size, recorded_at, table.comment)) || !out.flush())
    return std::nullopt;
  return out.position();
}

std::optional<std::uint64_t> first_changed_byte(const archive_table& table, const archive_change& change) {
  const member_extents extents(table);
  std::uint64_t unchanged = table.leading_size;
  bool changed = false;
  bool overwritten = false;
  auto removed = change.removed.begin();
  for_each_entry(table, [&](std::uint64_t index, const directory_entry& entry) {
    if (removed != change.removed.end() && *removed == index) {
      changed = true;
      ++removed;
      return;
    }
    const member_extent extent = extents.of(entry);
    if (!changed && extent.begin == unchanged) {
      unchanged = extent.end;
      return;
    }
    changed = true;
    overwritten = overwritten || extent.begin < unchanged;
  });
  if (overwritten) return std::nullopt;
  return unchanged;
}
