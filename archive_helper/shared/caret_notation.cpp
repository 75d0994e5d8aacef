/*
 * Turns caret pairs in a listed name back into control bytes, and tells whether a name holds such
 * bytes.
 */
#include "caret_notation.hpp"

namespace {

constexpr char delete_character = 127;

// The byte that '^' followed by `c` stands for, or -1.
int control_for(char c) {
  if (c == '?') return delete_character;
  if (c >= '@' && c <= '_') return c - '@';
  return -1;
}

}  // namespace

std::optional<std::string> caret_decoded(std::string_view name) {
  std::string decoded;
  decoded.reserve(name.size());
  bool changed = false;
  for (std::size_t at = 0; at < name.size(); ++at) {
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
  for (const char c : name) {
    // Without the cast, bytes from 0x80 up would count as control characters where char is signed.
    if (static_cast<unsigned char>(c) < 0x20 || c == delete_character) return true;
  }
  return false;
}
