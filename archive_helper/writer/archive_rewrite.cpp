#include "archive_rewrite.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cerrno>
#include <string>

#include "member_encoding.hpp"
#include "shared/range_copy.hpp"
#include "shared/interruption.hpp"
#include "shared/positioned_io.hpp"
#include "shared/range_copy.hpp"
#include "shared/rollback_record.hpp"

namespace {

// Writes that follow each other, gathered into blocks of a MiB: a central
// directory is many records of a few dozen bytes.
class sequential_output {
 public:
  // `gathered`: everything goes out in one write, at the end.
  sequential_output(int fd, bool gathered) : fd_(fd), block_(gathered ? SIZE_MAX : std::size_t{1} << 20) {}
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

bool copy_run(const old_bytes& old, const rewrite_target& target, kept_run& run, sequential_output& out) {
  if (run.length == 0) return true;
  if (!out.flush()) return false;
  // A write in place leaves what stays where it was alone.
  const bool stays = target.in_place && run.from == run.to && run.from + run.length <= target.from;
  if (!stays && !copy_old(old, run.from, target.fd, run.to, run.length)) return false;
  out.skip_to(run.to + run.length);
  run.length = 0;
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
  std::optional<encoded_member> encoded = encode_member(added.description, added.source, added.size, work, at);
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

// Where each member of the new archive comes from, in its directory's order.
struct slot {
  bool added = false;
  std::uint64_t index = 0;  // of a kept member
};

std::vector<slot> slots_after(const archive_table& table, const archive_change& change) {
  std::vector<slot> slots;
  slots.reserve(table.entries.size() + 1);
  auto removed = change.removed.begin();
  for (std::uint64_t index = 0; index < table.entries.size(); ++index) {
    if (removed != change.removed.end() && *removed == index) {
      if (change.replaces && removed == change.removed.begin()) slots.push_back({.added = true});
      ++removed;
      continue;
    }
    slots.push_back({.index = index});
  }
  if (change.added && !change.replaces) slots.push_back({.added = true});
  return slots;
}

}  // namespace

std::optional<std::uint64_t> write_changed_archive(const archive_update& update, const archive_change& change,
                                                   const rewrite_target& target) {
  const archive_table& table = update.table;
  const old_bytes old{.archive_fd = update.lock.get(),
                      .from = target.in_place ? target.from : UINT64_MAX,
                      .held = target.held};
  const int work = target.fd;
  const std::vector<member_extent> extents = member_extents(table);
  const std::vector<slot> slots = slots_after(table, change);
  sequential_output out(work, target.in_place);
  kept_run run{.from = 0, .to = 0, .length = table.leading_size};
  std::vector<std::uint64_t> offsets;
  offsets.reserve(slots.size());
  std::string added_central;
  for (const slot& member : slots) {
    if (cancelled()) return std::nullopt;
    if (member.added) {
      if (!copy_run(old, target, run, out) || !write_added(*change.added, work, out, added_central))
        return std::nullopt;
      offsets.push_back(0);
      continue;
    }
    const member_extent& extent = extents[member.index];
    if (run.length == 0 || run.from + run.length != extent.begin) {
      if (!copy_run(old, target, run, out)) return std::nullopt;
      run = {.from = extent.begin, .to = out.position(), .length = 0};
    }
    offsets.push_back(run.to + run.length);
    run.length += extent.end - extent.begin;
  }
  if (!copy_run(old, target, run, out)) return std::nullopt;

  const std::uint64_t directory_at = out.position();
  for (std::size_t n = 0; n < slots.size(); ++n) {
    if (slots[n].added) {
      if (!out.append(added_central)) return std::nullopt;
      continue;
    }
    const std::optional<std::string> record = relocated_record(entry_at(table, slots[n].index).record, offsets[n]);
    if (!record) {
      errno = EOVERFLOW;
      return std::nullopt;
    }
    if (!out.append(*record)) return std::nullopt;
  }
  const std::uint64_t directory_size = out.position() - directory_at;
  // An empty directory's offset is 0 even after leading bytes: unzip looks
  // for it there, and reads the bytes before it as a self-extractor's.
  const std::uint64_t recorded_at = slots.empty() ? 0 : directory_at;
  if (!out.append(end_records(slots.size(), directory_size, recorded_at, table.comment)) || !out.flush())
    return std::nullopt;
  return out.position();
}

std::optional<std::uint64_t> first_changed_byte(const archive_table& table, const archive_change& change) {
  const std::vector<member_extent> extents = member_extents(table);
  const std::vector<slot> slots = slots_after(table, change);
  std::uint64_t unchanged = table.leading_size;
  std::size_t n = 0;
  for (; n < slots.size() && !slots[n].added && extents[slots[n].index].begin == unchanged; ++n)
    unchanged = extents[slots[n].index].end;
  for (; n < slots.size(); ++n) {
    if (!slots[n].added && extents[slots[n].index].begin < unchanged) return std::nullopt;
  }
  return unchanged;
}
