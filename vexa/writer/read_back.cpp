#include "read_back.hpp"

#include <algorithm>
#include <optional>

#include "lib/file_window.hpp"
#include "vexa/coordination/rollback_record.hpp"
#include "vexa/zip/central_directory.hpp"
#include "vexa/zip/member_layout.hpp"
#include "vexa/zip/zip_fields.hpp"

read_back check_written(const archive_update& update, const archive_change& change, const rewrite_target& target,
                        std::uint64_t end) {
  std::optional<directory_reader> reader = directory_reader::open(target.fd, end);
  if (!reader) return read_back::unreadable;
  const std::uint64_t old_size = update.table.file_size;
  const std::uint64_t from = target.in_place ? target.from : old_size;
  file_window written(target.fd, 0, reader->extent().start);
  file_window untouched(update.archive_fd.get(), 0, std::min(from, old_size));
  file_window held(target.held, rollback_bytes_at, old_size - std::min(from, old_size));
  const auto old_header = [&](std::uint64_t at) {
    return at < from ? local_header_at(untouched, at) : local_header_at(held, at - from);
  };
  std::uint64_t entries = 0;
  bool misplaced = false;
  // The next entry of the new directory, which must lie where a local
  // header as `expected` says does.
  const auto next_stands = [&](const auto& expected) {
    const directory_entry* entry = reader->next();
    if (entry == nullptr) return false;
    ++entries;
    const std::uint64_t at = entry->local_offset + reader->extent().uncounted;
    if (!misplaced && (!target.in_place || at >= from)) misplaced = !expected(*entry, at);
    return true;
  };
  const auto added_stands = [&](const directory_entry& entry, std::uint64_t at) {
    const std::string_view header = local_header_at(written, at);
    return !header.empty() && header.substr(local_header_size) == entry.name;
  };
  bool fine = true;
  if (target.in_place && change.removed.empty()) {
    // An add in place: every kept member stays before `from`.
    for (std::uint64_t index = 0; fine && index < update.table.entries; ++index)
      fine = next_stands([](const directory_entry&, std::uint64_t) { return false; });
  } else {
    auto removed = change.removed.begin();
    for_each_entry(update.table, [&](std::uint64_t index, const directory_entry& old) {
      if (!fine) return;
      if (removed != change.removed.end() && *removed == index) {
        if (change.replaces && removed == change.removed.begin()) fine = next_stands(added_stands);
        ++removed;
        return;
      }
      fine = next_stands([&](const directory_entry&, std::uint64_t at) {
        const std::string_view now = local_header_at(written, at);
        if (now.empty()) return false;
        // Most local headers hold the central header's name; only where
        // one does not is the old header read to compare with.
        if (now.substr(local_header_size) == old.name) return true;
        return now == old_header(update.extents.begin_of(old));
      });
    });
  }
  if (fine && change.added && !change.replaces) fine = next_stands(added_stands);
  if (!fine || reader->next() != nullptr || reader->broken()) return read_back::unreadable;
  return misplaced ? read_back::misplaced : read_back::whole;
}
