#include "listing_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ascii.hpp"
#include "lib/pipe_reading.hpp"
#include "listing_line.hpp"

namespace {

constexpr std::size_t read_size = 64 * 1024;

// Converted lines go out in blocks of about this size: fewer writes.
constexpr std::size_t output_block = 64 * 1024;

struct line_converter {
  std::FILE* messages = nullptr;
  date_order order = date_order::day_first;
  std::string out;
  const line_name_source* names = nullptr;
  // Whether the lines now being converted hold any byte from DEL up, the
  // only ones the notation may have to write out.
  bool block_holds_delete_or_above = true;

  void convert(std::string_view line) {
    order = date_order_after(line, order);
    std::size_t name_at = 0;
    member_fields fields;
    if (append_member_line(line, order, out, &name_at, &fields)) {
      const std::string* name = names->name_for ? names->name_for(fields) : nullptr;
      std::optional<std::string> rendered;
      if (name == nullptr && block_holds_delete_or_above) {
        rendered =
            with_raw_controls_rendered(std::string_view(out).substr(name_at, out.size() - 1 - name_at), names->c1);
        if (rendered) name = &*rendered;
      }
      if (name != nullptr) {
        out.resize(name_at);
        out += *name;
        out += '\n';
      }
      return;
    }
    if (is_listing_frame(line)) return;
    const std::string message = named_as_given(line);
    std::fwrite(message.data(), 1, message.size(), messages);
    std::fputc('\n', messages);
  }
  // The message with each /dev/fd/N of the archive, not /dev/fd/NM, as
  // the user named it.
  std::string named_as_given(std::string_view line) const {
    std::string message;
    const std::string_view passed = names->passed;
    for (std::size_t at = 0;;) {
      const std::size_t found = passed.empty() ? std::string_view::npos : line.find(passed, at);
      if (found == std::string_view::npos) return message.append(line.substr(at));
      const std::size_t after = found + passed.size();
      message.append(line.substr(at, found - at));
      if (after < line.size() && is_digit(line[after]))
        message.append(passed);
      else
        message.append(names->given);
      at = after;
    }
  }
  void write_to(std::FILE* stream, std::size_t at_least = 1) {
    if (out.size() < at_least) return;
    std::fwrite(out.data(), 1, out.size(), stream);
    out.clear();
  }
};

}  // namespace

bool convert_listing(int fd, std::FILE* out, std::FILE* messages, const line_name_source& names) {
  std::vector<char> buffer(longest_line + read_size);
  line_converter converter;
  converter.messages = messages;
  converter.names = &names;
  converter.out.reserve(output_block + 2 * read_size);
  std::size_t filled = 0;
  std::size_t total = 0;
  bool dropping = false;  // inside a line longer than longest_line
  bool shown_first = false;

  for (;;) {
    // At most read_size at a time, and the converted lines written out
    // once they fill a block, however full the pipe: `list` reads the
    // central directory before it reads unzip's output, and would otherwise
    // touch memory for a whole pipe's worth.
    const ssize_t got = read_some(fd, buffer.data() + filled, std::min(read_size, buffer.size() - filled));
    if (got < 0) {
      converter.write_to(out);
      return false;
    }
    if (got == 0) break;
    const std::size_t scanned = filled;
    filled += static_cast<std::size_t>(got);
    total += static_cast<std::size_t>(got);

    const char* start = buffer.data();
    const char* end = buffer.data() + filled;
    const char* search = start + scanned;
    // What was left of the last block holds such a byte only where that
    // block did.
    converter.block_holds_delete_or_above = (scanned > 0 && converter.block_holds_delete_or_above) ||
                                            holds_delete_or_above({start + scanned, static_cast<std::size_t>(got)});
    while (const void* found = std::memchr(search, '\n', static_cast<std::size_t>(end - search))) {
      const char* lf = static_cast<const char*>(found);
      const auto length = static_cast<std::size_t>(lf - start);
      if (!dropping && length <= longest_line) converter.convert({start, length});
      dropping = false;
      start = search = lf + 1;
      converter.write_to(out, output_block);
    }
    // The first lines go out at once, so that a file manager shows them
    // before the end of a long listing; the rest in blocks.
    if (!shown_first && !converter.out.empty()) {
      converter.write_to(out);
      std::fflush(out);
      shown_first = true;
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
  converter.write_to(out);
  return true;
}
