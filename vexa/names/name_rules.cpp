/*
 * Judges names by their bytes alone, without touching the file system. is_member_name and
 * is_folder_name add their own limits on length and trailing slash to one shared walk over the
 * path's components. The tests of encoding stand apart: a name that passes as a path may still not
 * be UTF-8.
 */
#include "name_rules.hpp"

#include <cstdint>

namespace {

bool is_relative_path(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return false;
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    // After a trailing slash the rest is empty, so "a/" fails here just as "a//b" does.
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

}  // namespace

bool is_member_name(std::string_view member) {
  return member.size() <= longest_entry_name && !member.ends_with('/') && is_relative_path(member);
}

bool is_folder_name(std::string_view folder) {
  if (folder.ends_with('/')) folder.remove_suffix(1);
  // Strictly less, to leave a byte for the slash: 65534 bytes and '/' make 65535.
  return folder.size() < longest_entry_name && is_relative_path(folder);
}

bool is_valid_utf8(std::string_view text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at < end) {
    const unsigned char lead = *at;
    std::size_t length = 0;
    std::uint32_t low = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2, low = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3, low = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4, low = 0x10000;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - at) < length) return false;
    // Keeps the lead byte's share of the bits: E2 82 AC starts as 2, becomes 0x82 and ends as
    // 0x20ac.
    std::uint32_t code = lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
      if (!is_continuation(at[i])) return false;
      code = code << 6 | (at[i] & 0x3f);
    }
    // `low` catches overlong forms: E0 80 AF gives 0x2f, below 0x800.
    if (code < low || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    at += length;
  }
  return true;
}

// Without an early way out, the loop vectorizes: the listing asks this of
// every name of the directory.
bool is_plain_ascii(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

std::string folder_entry(std::string_view folder) {
  std::string entry(folder);
  if (!entry.ends_with('/')) entry += '/';
  return entry;
}
