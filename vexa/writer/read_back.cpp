#include "read_back.hpp"

#include <algorithm>
#include <optional>

#include "lib/file_window.hpp"
#include "vexa/coordination/rollback_record.hpp"
#include "vexa/zip/central_directory.hpp"
#include "vexa/zip/member_layout.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

// The new directory walked beside the old one: each entry of the new must
// lie where the local header that the old one's member had stands now.
class read_back_walk {
 public:
  read_back_walk(const archive_update& update, const new_layout& layout, const rewrite_target& target,
                 directory_reader& reader)
      : update_(update),
        layout_(layout),
        in_place_(target.in_place),
        from_(target.in_place ? target.from : update.table.file_size),
        reader_(reader),
        written_(target.fd, 0, reader.extent().start),
        untouched_(update.archive_fd.get(), 0, std::min(from_, update.table.file_size)),
        held_(target.held, rollback_bytes_at, update.table.file_size - std::min(from_, update.table.file_size)) {}

  // The next new entry, where an add in place leaves a kept member: before
  // `from`, untouched.
  bool untouched_stands() {
    return next_stands([](const directory_entry&, std::uint64_t) { return false; });
  }
  // The next new entry, the kept member whose old entry is `old`.
  bool kept_stands(const directory_entry& old) {
    if (!in_place_) return next_stands([&](const directory_entry&, std::uint64_t at) { return at == placed(old); });
    return next_stands([&](const directory_entry&, std::uint64_t at) {
      const std::string_view now = local_header_at(written_, at);
      if (now.empty()) return false;
      // Most local headers hold the central header's name; only where one
      // does not is the old header read to compare with.
      if (now.substr(local_header_size) == old.name) return true;
      return now == old_header(update_.extents.begin_of(old));
    });
  }
  // The next new entry, the new member.
  bool added_stands() {
    return next_stands([&](const directory_entry& entry, std::uint64_t at) {
      const std::string_view header = local_header_at(written_, at);
      return !header.empty() && header.substr(local_header_size) == entry.name;
    });
  }
  read_back outcome() {
    if (reader_.next() != nullptr || reader_.broken()) return read_back::unreadable;
    return misplaced_ ? read_back::misplaced : read_back::whole;
  }

 private:
  // Where the layout puts the kept member of `old` in a new archive: its
  // members take what the old ones less those that go took, and the new
  // member the rest before the directory.
  std::uint64_t placed(const directory_entry& old) const {
    const std::uint64_t kept = update_.table.directory_at - layout_.dropped_size();
    const std::uint64_t directory_at = reader_.extent().start;
    const std::uint64_t added_size = directory_at >= kept ? directory_at - kept : 0;
    return layout_.offset_of(update_.extents.begin_of(old), added_size);
  }
  std::string_view old_header(std::uint64_t at) {
    return at < from_ ? local_header_at(untouched_, at) : local_header_at(held_, at - from_);
  }
  // Where a write in place left bytes before `from` untouched, their
  // headers are not read again.
  template <typename Expected>
  bool next_stands(const Expected& expected) {
    const directory_entry* entry = reader_.next();
    if (entry == nullptr) return false;
    const std::uint64_t at = entry->local_offset + reader_.extent().uncounted;
    if (!misplaced_ && (!in_place_ || at >= from_)) misplaced_ = !expected(*entry, at);
    return true;
  }

  const archive_update& update_;
  const new_layout& layout_;
  bool in_place_;
  std::uint64_t from_;
  directory_reader& reader_;
  file_window written_;
  file_window untouched_;
  file_window held_;
  bool misplaced_ = false;
};

}  // namespace

read_back check_written(const archive_update& update, const archive_change& change, const new_layout& layout,
                        const rewrite_target& target, std::uint64_t end) {
  std::optional<directory_reader> reader = directory_reader::open(target.fd, end);
  if (!reader) return read_back::unreadable;
  read_back_walk walk(update, layout, target, *reader);
  bool fine = true;
  if (target.in_place && change.removed.empty()) {
    // An add in place: every kept member stays before `from`.
    for (std::uint64_t index = 0; fine && index < update.table.entries; ++index) fine = walk.untouched_stands();
  } else {
    auto removed = change.removed.begin();
    for_each_entry(update.table, [&](std::uint64_t index, const directory_entry& old) {
      if (!fine) return;
      if (removed == change.removed.end() || *removed != index) {
        fine = walk.kept_stands(old);
        return;
      }
      if (change.replaces && removed == change.removed.begin()) fine = walk.added_stands();
      ++removed;
    });
  }
  if (fine && change.added && !change.replaces) fine = walk.added_stands();
  return fine ? walk.outcome() : read_back::unreadable;
}
