// An archive's central directory read in the process, a window at a time:
// each entry as stored, with its sizes and offset resolved, for what
// unzip's output does not tell (each member's flags and fields, how many
// members hold a name) and for the writer's table (archive_table.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct directory_entry {
  std::string_view record;  // the whole central header, as stored: fixed part, name, extra, comment
  std::string_view name;    // raw, as stored
  std::string_view extra;
  std::string_view comment;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint8_t host = 0;  // the system the entry was made on: the high byte of "version made by"
  std::uint32_t crc = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_offset = 0;  // as recorded
  std::uint64_t header_at = 0;     // where in the file the entry's central header lies
};

struct directory_extent {
  std::uint64_t entries = 0;
  std::uint64_t start = 0;        // where in the file the directory lies
  std::uint64_t size = 0;         // its size; its end records follow it
  std::uint64_t end_record = 0;   // where its (last, not ZIP64) end record lies
  std::uint64_t archive_end = 0;  // where that record and its comment end: bytes may follow
  // Bytes before the archive that its offsets do not count (cat stub.bin
  // a.zip, a jmod's header): where the directory lies less where the end
  // record says it does.
  std::uint64_t uncounted = 0;
};

// The entry whose whole central header (fixed part, name, extra field and
// comment) is `whole`, lying at `header_at` in the file, its views into
// `whole`; nullopt where its ZIP64 values are missing.
std::optional<directory_entry> parse_central_header(std::string_view whole, std::uint64_t header_at);

// The directory is read a window at a time, so that memory stays the same
// whatever its size: an archive of 300,000 members has a directory of some
// 27 MiB, which `list` reads beside unzip on every run.
class file_window;

// The directory read entry by entry, in its order, as a listing that comes
// from elsewhere in the same order is read beside it.
class directory_reader {
 public:
  // nullopt when the end of the central directory cannot be found.
  static std::optional<directory_reader> open(int archive_fd, std::uint64_t archive_size);
  directory_reader(directory_reader&&) noexcept;
  directory_reader& operator=(directory_reader&&) noexcept;
  ~directory_reader();

  // Where the directory lies; `entries` is the count its end record gives
  // until the walk has ended, and the count walked after.
  const directory_extent& extent() const noexcept { return extent_; }
  // The next entry, it and its views valid until the next call; null at
  // the directory's end, or where it breaks off (`broken` then says so).
  const directory_entry* next();
  bool broken() const noexcept { return broken_; }

 private:
  directory_reader(int fd, const directory_extent& extent, bool zip64);
  directory_extent extent_;
  bool zip64_ = false;
  std::unique_ptr<file_window> bytes_;
  std::uint64_t at_ = 0;
  std::uint64_t visited_ = 0;
  directory_entry current_;
  bool ended_ = false;
  bool broken_ = false;
};

// The entry whose central header lies at `header_at` in the file, inside
// the directory that `extent` gives; its views into `held`. nullopt where
// no whole header lies there.
std::optional<directory_entry> read_entry_at(int archive_fd, const directory_extent& extent, std::uint64_t header_at,
                                             std::string& held);

// Calls `visit` for every entry, in the directory's order, the entry's
// views valid during that call alone; nullopt when the end of the central
// directory cannot be found or the directory cannot be read. The directory
// is looked for where its end record says it ends, so that an archive with
// bytes before it that its offsets do not count (a jmod's header) is read
// too, and so is one with bytes after it.
// `found`, where given, is told where the directory lies before the first
// entry is visited.
std::optional<directory_extent> walk_central_directory(int archive_fd, std::uint64_t archive_size,
                                                       const std::function<void(const directory_entry&)>& visit,
                                                       const std::function<void(const directory_extent&)>& found = {});

// Where a member's data begins: after its local header at `local_at`, whose
// name and extra field may differ in length from the central header's;
// nullopt where no local header lies there.
std::optional<std::uint64_t> member_data_at(int archive_fd, std::uint64_t local_at);

// One member, known by where its central header lies: what copyout and
// the decoder read it by, held beyond the walk that found it.
struct member_at {
  std::uint64_t header_at = 0;  // where its central header lies in the file
  std::uint64_t size = 0;       // uncompressed
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  bool encrypted = false;
};

member_at member_of(const directory_entry& entry);

// The members that hold a name, and the first of them, which is the one read.
struct name_holders {
  std::uint64_t count = 0;
  member_at first;
};

// Counts `entry` among the holders of a name, and keeps what the first says.
void count_holder(name_holders& holders, const directory_entry& entry);

// How many members are stored under exactly `name`; nullopt as for the walk.
std::optional<name_holders> members_stored_as(int archive_fd, std::uint64_t archive_size, std::string_view name);
