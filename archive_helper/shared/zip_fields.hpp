// The little-endian numbers of ZIP's headers, and the records of an extra
// field: a 2-byte ID, a 2-byte size, and that many bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::uint32_t local_header_signature = 0x04034b50;
inline constexpr std::uint32_t central_header_signature = 0x02014b50;
inline constexpr std::size_t local_header_size = 30;    // before the name
inline constexpr std::size_t central_header_size = 46;  // before the name

// General purpose flags.
inline constexpr std::uint16_t encrypted_flag = 0x0001;
inline constexpr std::uint16_t utf8_flag = 0x0800;

// Extra field IDs: ZIP64's sizes and offset, Info-ZIP's Unicode Path and
// Unicode Comment.
inline constexpr std::uint16_t zip64_field_id = 0x0001;
inline constexpr std::uint16_t unicode_path_id = 0x7075;
inline constexpr std::uint16_t unicode_comment_id = 0x6375;

constexpr bool is_unicode_field(std::uint16_t id) { return id == unicode_path_id || id == unicode_comment_id; }

// The `width`-byte number at `at`, which must lie inside `bytes`.
inline std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Calls `visit(id, at, data)` for each record of `extra`, `at` being where
// its ID lies; a record that runs past the end ends the walk.
template <typename Visit>
void for_each_extra_field(std::string_view extra, Visit&& visit) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const auto id = static_cast<std::uint16_t>(little_endian(extra, at, 2));
    const auto size = static_cast<std::size_t>(little_endian(extra, at + 2, 2));
    if (at + 4 + size > extra.size()) return;
    visit(id, at, extra.substr(at + 4, size));
    at += 4 + size;
  }
}
