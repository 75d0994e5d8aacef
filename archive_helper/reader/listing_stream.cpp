#include "listing_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "listing_line.hpp"
#include "shared/pipe_reading.hpp"

namespace {

constexpr std::size_t read_size = 64 * 1024;

// Converted lines go out in blocks of about this size: fewer writes.
constexpr std::size_t output_block = 64 * 1024;

// A member line whose name, from `at` to `end` in the held lines, gives
// way to one of vexa's own.
struct name_in_line {
  std::size_t at;
  std::size_t end;
  const std::string* shown;
};

struct line_converter {
  std::FILE* messages = nullptr;
  date_order order = date_order::day_first;
  std::string out;
  // With names of vexa's own, every line is held in `out` until the count
  // of member lines shows whether the names go in.
  const shown_names* shown = nullptr;
  std::function<bool()> read_by_unzip;
  std::vector<name_in_line> own;
  std::uint64_t members = 0;
  std::size_t next_override = 0;

  bool holding() const noexcept { return shown != nullptr; }

  const std::string* shown_name() {
    if (next_override >= shown->overrides.size() || shown->overrides[next_override].index != members) return nullptr;
    return &shown->overrides[next_override++].shown;
  }
  void convert(std::string_view line) {
    order = date_order_after(line, order);
    std::size_t name_at = 0;
    if (append_member_line(line, order, out, &name_at)) {
      if (holding()) {
        if (const std::string* name = shown_name()) own.push_back({name_at, out.size() - 1, name});
      }
      ++members;
      return;
    }
    if (is_listing_frame(line)) return;
    std::fwrite(line.data(), 1, line.size(), messages);
    std::fputc('\n', messages);
  }
  void write_to(std::FILE* stream, std::size_t at_least = 1) {
    if (holding() || out.size() < at_least) return;
    std::fwrite(out.data(), 1, out.size(), stream);
    out.clear();
  }
  // The held lines with vexa's names spliced in, a stretch at a time.
  void write_own_names_to(std::FILE* stream) {
    std::size_t from = 0;
    for (const name_in_line& name : own) {
      std::fwrite(out.data() + from, 1, name.at - from, stream);
      std::fwrite(name.shown->data(), 1, name.shown->size(), stream);
      from = name.end;
    }
    std::fwrite(out.data() + from, 1, out.size() - from, stream);
    out.clear();
  }
  void write_all_to(std::FILE* stream) {
    const bool own_names = holding() && members == shown->entries && (!read_by_unzip || read_by_unzip());
    shown = nullptr;
    if (own_names) write_own_names_to(stream);
    write_to(stream);
  }
};

}  // namespace

bool convert_listing(int fd, std::FILE* out, std::FILE* messages, const own_names& names) {
  std::vector<char> buffer(longest_line + read_size);
  line_converter converter;
  converter.messages = messages;
  if (names.shown != nullptr && !names.shown->overrides.empty()) {
    converter.shown = names.shown;
    converter.read_by_unzip = names.read_by_unzip;
  }
  converter.out.reserve(output_block + 2 * read_size);
  std::size_t filled = 0;
  std::size_t total = 0;
  bool dropping = false;  // inside a line longer than longest_line

  for (;;) {
    // At most read_size at a time, and the converted lines written out
    // once they fill a block, however full the pipe: `list` reads the
    // central directory before it reads unzip's output, and would otherwise
    // touch memory for a whole pipe's worth.
    const ssize_t got = read_some(fd, buffer.data() + filled, std::min(read_size, buffer.size() - filled));
    if (got < 0) {
      converter.write_all_to(out);
      return false;
    }
    if (got == 0) break;
    const std::size_t scanned = filled;
    filled += static_cast<std::size_t>(got);
    total += static_cast<std::size_t>(got);

    const char* start = buffer.data();
    const char* end = buffer.data() + filled;
    const char* search = start + scanned;
    while (const void* found = std::memchr(search, '\n', static_cast<std::size_t>(end - search))) {
      const char* lf = static_cast<const char*>(found);
      const auto length = static_cast<std::size_t>(lf - start);
      if (!dropping && length <= longest_line) converter.convert({start, length});
      dropping = false;
      start = search = lf + 1;
      converter.write_to(out, output_block);
    }

    filled = static_cast<std::size_t>(end - start);
    if (filled > longest_line) {
      dropping = true;
      filled = 0;
    } else if (start != buffer.data()) {
      std::memmove(buffer.data(), start, filled);
    }
    pace_reading(static_cast<std::size_t>(got), read_size, total);
  }
  if (filled > 0 && !dropping) converter.convert({buffer.data(), filled});
  converter.write_all_to(out);
  return true;
}
