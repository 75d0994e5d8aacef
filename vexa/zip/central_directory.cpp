/*
 * Finds a ZIP's central directory from the back of the file and decodes its entries one by one.
 * The end record is sought first, then a ZIP64 record before it, whose values replace the end
 * record's; the directory's start follows by subtracting its size from where it ends. A
 * directory_reader then walks that stretch through a file window, and whole walks, name lookups
 * and counts are built on it. Failures travel as nullopt or, inside a reader, as its broken state,
 * so a walk's result is known only once it has ended.
 */
#include "central_directory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/file_window.hpp"
#include "lib/positioned_io.hpp"
#include "zip_fields.hpp"

namespace {

// A failed read leaves `bytes` at the new size, so callers test the result before they look at the
// contents.
bool read_string_at(int fd, std::string& bytes, std::size_t size, std::uint64_t at) {
  bytes.resize(size);
  return read_exactly_at(fd, bytes.data(), size, at);
}

}  // namespace

namespace {

// The end record's comment size is a 16-bit field, which bounds how far back the record can begin.
constexpr std::size_t max_comment = 0xffff;

struct central_directory {
  std::uint64_t entries;
  std::uint64_t size;
  std::uint64_t end;          // where the directory's end records begin
  std::uint64_t recorded;     // where the end record says the directory begins
  std::uint64_t archive_end;  // where the end record's comment ends
  bool zip64 = false;         // whether the counts are the ZIP64 end record's
};

// The last end record whose comment reaches exactly to the end of the
// file; failing that, the last one whose comment fits in it, with bytes
// after the archive.
std::optional<std::uint64_t> find_end_record(int fd, std::uint64_t archive_size) {
  if (archive_size < end_size) return std::nullopt;
  // At most 65,557 bytes are read: in a file of 100,000 bytes the tail starts at 34,443, and a
  // record further back could not have a comment that reaches the end.
  const std::uint64_t tail_size = std::min<std::uint64_t>(archive_size, end_size + max_comment);
  const std::uint64_t tail_start = archive_size - tail_size;
  std::string tail;
  if (!read_string_at(fd, tail, static_cast<std::size_t>(tail_size), tail_start)) return std::nullopt;
  std::optional<std::uint64_t> followed;
  // The first position tried is the last where a whole end record fits, so the fields read below
  // stay inside `tail`. With a tail of exactly 22 bytes, only position 0 is tried.
  for (std::size_t at = tail.size() - end_size + 1; at-- > 0;) {
    if (little_endian(tail, at, 4) != end_signature) continue;
    const std::uint64_t record_end = at + end_size + little_endian(tail, at + end_comment_size_at, 2);
    // A signature that merely occurs inside the comment is met first on the way back; unless its
    // own comment size also lands on the end, the search goes on to the real record.
    if (record_end == tail.size()) return tail_start + at;
    // Going backwards, the first candidate kept is the last in the file, and `!followed` stops
    // earlier ones from replacing it.
    if (record_end < tail.size() && !followed) followed = tail_start + at;
  }
  return followed;
}

std::optional<central_directory> read_directory_location(int fd, std::uint64_t end_at) {
  std::string end;
  if (!read_string_at(fd, end, end_size, end_at)) return std::nullopt;
  const std::uint64_t archive_end = end_at + end_size + little_endian(end, end_comment_size_at, 2);
  // `zip64` keeps its default of false here, and the directory is taken to end where the end
  // record begins.
  central_directory directory{little_endian(end, 10, 2), little_endian(end, 12, 4), end_at, little_endian(end, 16, 4),
                              archive_end};
  std::string locator;
  // The size is compared before the subtraction, which would wrap for an end record in the first
  // 20 bytes. Without a locator the plain end record's values stand.
  if (end_at < zip64_locator_size || !read_string_at(fd, locator, zip64_locator_size, end_at - zip64_locator_size) ||
      little_endian(locator, 0, 4) != zip64_locator_signature)
    return directory;
  std::string zip64_end;
  // A successful test also leaves the record in `zip64_end`, from which the result is built below.
  const auto is_zip64_end = [&](std::uint64_t at) {
    return read_string_at(fd, zip64_end, zip64_end_size, at) && little_endian(zip64_end, 0, 4) == zip64_end_signature;
  };
  std::uint64_t zip64_end_at = little_endian(locator, 8, 8);
  if (!is_zip64_end(zip64_end_at)) {
    // Bytes before the archive that its offsets do not count (cat stub
    // a.zip) put the record further on than the locator says; it lies
    // right before the locator, where unzip then looks for it too.
    if (end_at < zip64_locator_size + zip64_end_size) return std::nullopt;
    zip64_end_at = end_at - zip64_locator_size - zip64_end_size;
    if (!is_zip64_end(zip64_end_at)) return std::nullopt;
  }
  // The directory now ends at the ZIP64 record, not at the plain end record; keeping `end_at`
  // would put its computed start too far on.
  return central_directory{little_endian(zip64_end, 32, 8),
                           little_endian(zip64_end, 40, 8),
                           zip64_end_at,
                           little_endian(zip64_end, 48, 8),
                           archive_end,
                           true};
}

// A 32-bit field of all ones says that the value is in the ZIP64 extra
// field. Kept out of line: the walk's loop over every entry runs faster
// without it.
[[gnu::noinline]] std::optional<std::uint64_t> zip64_value(std::string_view entry, std::string_view extra,
                                                           std::size_t field) {
  const std::uint64_t value = little_endian(entry, field, 4);
  if (value != zip64_marker) return value;
  // If the uncompressed size and the offset are all ones but the compressed size is not, the
  // offset is the second value: `skip` is 8 and the field needs 16 bytes.
  const std::size_t skip = zip64_position(entry, field);
  std::optional<std::uint64_t> found;
  for_each_extra_field(extra, [&](std::uint16_t id, std::size_t, std::string_view data) {
    // A ZIP64 record too short for this value is passed over, and the first that holds it wins.
    if (!found && id == zip64_field_id && skip + 8 <= data.size()) found = little_endian(data, skip, 8);
  });
  return found;
}

}  // namespace

// `whole` must be exactly one record, its length worked out by central_record_size: the comment is
// taken as all that follows the extra field.
std::optional<directory_entry> parse_central_header(std::string_view whole, std::uint64_t header_at) {
  const auto name_size = static_cast<std::size_t>(little_endian(whole, central_name_size_at, 2));
  const auto extra_size = static_cast<std::size_t>(little_endian(whole, central_extra_size_at, 2));
  const std::string_view entry = whole.substr(0, central_header_size);
  directory_entry member;
  member.record = whole;
  member.name = whole.substr(central_header_size, name_size);
  member.extra = whole.substr(central_header_size + name_size, extra_size);
  member.comment = whole.substr(central_header_size + name_size + extra_size);
  member.flags = static_cast<std::uint16_t>(little_endian(entry, central_flags_at, 2));
  member.method = static_cast<std::uint16_t>(little_endian(entry, central_method_at, 2));
  member.host = static_cast<std::uint8_t>(little_endian(entry, central_host_at, 1));
  member.header_at = header_at;
  member.crc = static_cast<std::uint32_t>(little_endian(entry, central_crc_at, 4));
  member.external_attributes = static_cast<std::uint32_t>(little_endian(entry, central_attributes_at, 4));
  member.compressed_size = little_endian(entry, central_compressed_at, 4);
  member.uncompressed_size = little_endian(entry, central_uncompressed_at, 4);
  member.local_offset = little_endian(entry, central_offset_at, 4);
  // Most entries need no extra field, so it is searched only if one of the three values is all
  // ones; zip64_value returns the other values as they are.
  if (member.compressed_size == zip64_marker || member.uncompressed_size == zip64_marker ||
      member.local_offset == zip64_marker) {
    const auto compressed = zip64_value(entry, member.extra, central_compressed_at);
    const auto size = zip64_value(entry, member.extra, central_uncompressed_at);
    const auto offset = zip64_value(entry, member.extra, central_offset_at);
    if (!compressed || !size || !offset) return std::nullopt;
    member.compressed_size = *compressed;
    member.uncompressed_size = *size;
    member.local_offset = *offset;
  }
  return member;
}

// The window spans the directory alone, so `at_` counts from the directory's start, not the
// file's.
directory_reader::directory_reader(int fd, const directory_extent& extent, bool zip64)
    : extent_(extent), zip64_(zip64), bytes_(std::make_unique<file_window>(fd, extent.start, extent.size)) {}
// The moves and the destructor are defaulted here because the header only declares file_window,
// and its unique_ptr needs the whole type to delete it.
directory_reader::directory_reader(directory_reader&&) noexcept = default;
directory_reader& directory_reader::operator=(directory_reader&&) noexcept = default;
directory_reader::~directory_reader() = default;

std::optional<directory_reader> directory_reader::open(int archive_fd, std::uint64_t archive_size) {
  const std::optional<std::uint64_t> end_at = find_end_record(archive_fd, archive_size);
  if (!end_at) return std::nullopt;
  const std::optional<central_directory> directory = read_directory_location(archive_fd, *end_at);
  // A size larger than the room before the directory's end would make the subtraction below wrap.
  if (!directory || directory->size > directory->end) return std::nullopt;
  const std::uint64_t start = directory->end - directory->size;
  const directory_extent extent{.entries = directory->entries,
                                .start = start,
                                .size = directory->size,
                                .end_record = *end_at,
                                .archive_end = directory->archive_end,
                                .uncounted = start > directory->recorded ? start - directory->recorded : 0};
  return directory_reader(archive_fd, extent, directory->zip64);
}

// The directory is walked by its size, as unzip, bsdtar, 7-Zip and Python
// walk it: a writer without ZIP64 lets the count of 70,000 members wrap to
// 4,464 in the end record's 16 bits.
const directory_entry* directory_reader::next() {
  if (ended_) return nullptr;
  // Every ending passes through here, so later calls keep returning null. Only a clean end
  // replaces the recorded count with the one walked.
  const auto stop = [&](bool broken) -> const directory_entry* {
    ended_ = true;
    broken_ = broken;
    if (!broken) extent_.entries = visited_;
    return nullptr;
  };
  // A ZIP64 count is wide enough to end the walk by itself. A 16-bit count must also agree with
  // the size: at entry 4,464 of 70,000, bytes remain and the walk goes on.
  if (visited_ == extent_.entries && (zip64_ || at_ == extent_.size)) return stop(false);
  const std::string_view fixed = bytes_->bytes(at_, central_header_size);
  // Where no header follows, a plain archive still ends cleanly if the low 16 bits of the count
  // agree: 70,000 & 0xffff is 4,464. Under ZIP64 the count was not yet reached, so the directory
  // is broken.
  if (fixed.size() != central_header_size || little_endian(fixed, 0, 4) != central_header_signature)
    return stop(zip64_ || (visited_ & 0xffff) != extent_.entries);
  const std::size_t whole_size = central_record_size(fixed);
  const std::string_view whole = bytes_->bytes(at_, whole_size);
  // The name, extra field or comment runs past the directory's end.
  if (whole.size() != whole_size) return stop(true);
  std::optional<directory_entry> member = parse_central_header(whole, extent_.start + at_);
  if (!member) return stop(true);
  at_ += whole_size;
  ++visited_;
  current_ = *member;
  return &current_;
}

std::optional<directory_entry> read_entry_at(int archive_fd, const directory_extent& extent, std::uint64_t header_at,
                                             std::string& held) {
  const std::uint64_t end = extent.start + extent.size;
  // The order matters: `header_at` is known to be no greater than `end` before it is subtracted
  // from it.
  if (header_at < extent.start || header_at > end || end - header_at < central_header_size) return std::nullopt;
  if (!read_string_at(archive_fd, held, central_header_size, header_at) ||
      little_endian(held, 0, 4) != central_header_signature)
    return std::nullopt;
  // The size is taken before `held` is filled again with the whole record. The returned views
  // point into `held`, which must outlive them unchanged.
  const std::size_t whole_size = central_record_size(held);
  if (end - header_at < whole_size || !read_string_at(archive_fd, held, whole_size, header_at)) return std::nullopt;
  return parse_central_header(held, header_at);
}

std::optional<directory_extent> walk_central_directory(int archive_fd, std::uint64_t archive_size,
                                                       const std::function<void(const directory_entry&)>& visit,
                                                       const std::function<void(const directory_extent&)>& found) {
  std::optional<directory_reader> reader = directory_reader::open(archive_fd, archive_size);
  if (!reader) return std::nullopt;
  // The count passed here is still the end record's; the extent returned after the walk has the
  // count walked.
  if (found) found(reader->extent());
  while (const directory_entry* member = reader->next()) visit(*member);
  // `visit` may already have run for the entries before the break, so what it gathered counts only
  // if an extent is returned.
  if (reader->broken()) return std::nullopt;
  return reader->extent();
}

// `local_at` is a place in the file: an entry's `local_offset` needs the extent's `uncounted`
// added first.
std::optional<std::uint64_t> member_data_at(int archive_fd, std::uint64_t local_at) {
  std::string header;
  if (!read_string_at(archive_fd, header, local_header_size, local_at) ||
      little_endian(header, 0, 4) != local_header_signature)
    return std::nullopt;
  return local_at + local_header_size + little_endian(header, 26, 2) + little_endian(header, 28, 2);
}

// Only numbers are copied, no views, so the result outlasts the buffer that the entry points into.
member_at member_of(const directory_entry& entry) {
  return {.header_at = entry.header_at,
          .size = entry.uncompressed_size,
          .crc = entry.crc,
          .method = entry.method,
          .encrypted = (entry.flags & encrypted_flag) != 0};
}

void count_holder(name_holders& holders, const directory_entry& entry) {
  // The count is tested before it goes up, so only the first holder is kept and later duplicates
  // just add to the count.
  if (holders.count++ == 0) holders.first = member_of(entry);
}

std::optional<name_holders> members_stored_as(int archive_fd, std::uint64_t archive_size, std::string_view name) {
  name_holders holders;
  const auto extent = walk_central_directory(archive_fd, archive_size, [&](const directory_entry& member) {
    // Names are compared byte for byte as stored. If none matches, the result is a count of 0 with
    // a default `first`, distinct from the nullopt of a failed walk.
    if (member.name == name) count_holder(holders, member);
  });
  if (!extent) return std::nullopt;
  return holders;
}
