/*
 * Translates control characters in names to and from the caret notation. caret_decoded goes back
 * from ^X to raw bytes, while caret_rendered and with_raw_controls_rendered share `rendered`, the
 * latter leaving C0 bytes alone. Both renderers rely on c1_length, which tells by the locale's
 * encoding whether a C1 control starts at a position and how many bytes it takes.
 */
#include "caret_notation.hpp"

#include <cstdint>
#include <cstring>

namespace {

constexpr char delete_character = 127;

// The byte that '^' followed by `c` stands for, or -1.
int control_for(char c) {
  if (c == '?') return delete_character;
  // The letter lies 64 above its control: '[' is 91, so ^[ gives 27, ESC.
  if (c >= '@' && c <= '_') return c - '@';
  return -1;
}

}  // namespace

std::optional<std::string> caret_decoded(std::string_view name) {
  std::string decoded;
  decoded.reserve(name.size());
  bool changed = false;
  for (std::size_t at = 0; at < name.size(); ++at) {
    // A '^' at the very end, or before any other character, stays as it is.
    const int control = name[at] == '^' && at + 1 < name.size() ? control_for(name[at + 1]) : -1;
    if (control < 0) {
      decoded += name[at];
      continue;
    }
    if (control == 0) return std::nullopt;
    decoded += static_cast<char>(control);
    changed = true;
    ++at;
  }
  if (!changed) return std::nullopt;
  return decoded;
}

bool holds_control_character(std::string_view name) {
  for (std::size_t at = 0; at < name.size(); ++at) {
    const auto byte = static_cast<unsigned char>(name[at]);
    if (byte < 0x20 || byte == delete_character) return true;
    // U+0080 to U+009F are 0xC2 and then 0x80 to 0x9F in UTF-8.
    if (byte == 0xc2 && at + 1 < name.size() && static_cast<unsigned char>(name[at + 1]) < 0xa0 &&
        static_cast<unsigned char>(name[at + 1]) >= 0x80)
      return true;
  }
  return false;
}

namespace {

// How many bytes at `at` of `name` form a C1 control of `c1`: 0 where none.
std::size_t c1_length(std::string_view name, std::size_t at, c1_controls c1) {
  const auto byte = static_cast<unsigned char>(name[at]);
  if (c1 == c1_controls::bytes) return byte >= 0x80 && byte <= 0x9f ? 1 : 0;
  if (c1 != c1_controls::utf8 || byte != 0xc2 || at + 1 == name.size()) return 0;
  const auto next = static_cast<unsigned char>(name[at + 1]);
  return next >= 0x80 && next <= 0x9f ? 2 : 0;
}

std::string rendered(std::string_view name, c1_controls c1, bool c0) {
  std::string out;
  out.reserve(name.size() + 8);
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    if (const std::size_t length = c1_length(name, at, c1); length > 0) {
      const auto code = static_cast<unsigned char>(name[at + length - 1]);
      out += "M-^";
      // The last byte carries the code in both encodings: 0x9B - 0x80 = 27, and '@' + 27 is '['.
      out += static_cast<char>('@' + (code - 0x80));
      at += length;
      continue;
    }
    if (byte == delete_character || (c0 && byte < 0x20)) {
      out += '^';
      out += byte == delete_character ? '?' : static_cast<char>('@' + byte);
    } else {
      out += static_cast<char>(byte);
    }
    ++at;
  }
  return out;
}

}  // namespace

std::string caret_rendered(std::string_view name, c1_controls c1) { return rendered(name, c1, true); }

// Eight bytes at a time: a byte from DEL up has its high bit set, or gets
// it from the 1 added to it; no byte below carries into the next.
bool holds_delete_or_above(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t high_bits = 0x8080808080808080u;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    // 0x7F + 1 sets the high bit, 0x7E + 1 does not. Only 0xFF carries over, and its own high bit
    // has already decided the answer.
    if (((word | (word + ones)) & high_bits) != 0) return true;
  }
  for (; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) >= delete_character) return true;
  }
  return false;
}

std::optional<std::string> with_raw_controls_rendered(std::string_view name, c1_controls c1) {
  // DEL and both forms of C1 start at 0x7F or above, so plain names leave here.
  if (!holds_delete_or_above(name)) return std::nullopt;
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (name[at] == delete_character || c1_length(name, at, c1) > 0) return rendered(name, c1, false);
  }
  return std::nullopt;
}
