#include "archive_rewrite.hpp"

#include <algorithm>
#include <cerrno>
#include <string>

#include "member_encoding.hpp"
#include "range_copy.hpp"
#include "shared/interruption.hpp"
#include "shared/positioned_io.hpp"

namespace {

// Writes that follow each other, gathered into blocks of a MiB: a central
// directory is many records of a few dozen bytes.
class sequential_output {
 public:
  explicit sequential_output(int fd) : fd_(fd) {}
  std::uint64_t position() const { return at_ + pending_.size(); }
  bool append(std::string_view bytes) {
    pending_ += bytes;
    return pending_.size() < block || flush();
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
  static constexpr std::size_t block = 1 << 20;
  int fd_;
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

bool copy_run(int archive_fd, int work, kept_run& run, sequential_output& out) {
  if (run.length == 0) return true;
  if (!out.flush() || !copy_range(archive_fd, run.from, work, run.to, run.length)) return false;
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

bool write_changed_archive(const archive_update& update, const archive_change& change, int work) {
  const archive_table& table = update.table;
  const int archive_fd = update.lock.get();
  const std::vector<member_extent> extents = member_extents(table);
  const std::vector<slot> slots = slots_after(table, change);
  sequential_output out(work);
  kept_run run{.from = 0, .to = 0, .length = table.leading_size};
  std::vector<std::uint64_t> offsets;
  offsets.reserve(slots.size());
  std::string added_central;
  for (const slot& member : slots) {
    if (cancelled()) return false;
    if (member.added) {
      if (!copy_run(archive_fd, work, run, out) || !write_added(*change.added, work, out, added_central)) return false;
      offsets.push_back(0);
      continue;
    }
    const member_extent& extent = extents[member.index];
    if (run.length == 0 || run.from + run.length != extent.begin) {
      if (!copy_run(archive_fd, work, run, out)) return false;
      run = {.from = extent.begin, .to = out.position(), .length = 0};
    }
    offsets.push_back(run.to + run.length);
    run.length += extent.end - extent.begin;
  }
  if (!copy_run(archive_fd, work, run, out)) return false;

  const std::uint64_t directory_at = out.position();
  for (std::size_t n = 0; n < slots.size(); ++n) {
    if (slots[n].added) {
      if (!out.append(added_central)) return false;
      continue;
    }
    const std::optional<std::string> record = relocated_record(entry_at(table, slots[n].index).record, offsets[n]);
    if (!record) {
      errno = EOVERFLOW;
      return false;
    }
    if (!out.append(*record)) return false;
  }
  const std::uint64_t directory_size = out.position() - directory_at;
  // An empty directory's offset is 0 even after leading bytes: unzip looks
  // for it there, and reads the bytes before it as a self-extractor's.
  const std::uint64_t recorded_at = slots.empty() ? 0 : directory_at;
  return out.append(end_records(slots.size(), directory_size, recorded_at, table.comment)) && out.flush();
}
