// The little-endian numbers of ZIP's headers, and the records of an extra
// field: a 2-byte ID, a 2-byte size, and that many bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::uint32_t local_header_signature = 0x04034b50;
inline constexpr std::uint32_t central_header_signature = 0x02014b50;
inline constexpr std::uint32_t end_signature = 0x06054b50;
inline constexpr std::uint32_t zip64_end_signature = 0x06064b50;
inline constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
inline constexpr std::size_t local_header_size = 30;    // before the name
inline constexpr std::size_t central_header_size = 46;  // before the name

// General purpose flags.
inline constexpr std::uint16_t encrypted_flag = 0x0001;
inline constexpr std::uint16_t descriptor_flag = 0x0008;  // CRC and sizes follow the data
inline constexpr std::uint16_t utf8_flag = 0x0800;

// WinZip's AES: the method of every member it encrypts, whose own method
// its extra field gives.
inline constexpr std::uint16_t aes_method = 99;

// Extra field IDs: ZIP64's sizes and offset, Info-ZIP's Unicode Path and
// Unicode Comment, WinZip's AES.
inline constexpr std::uint16_t zip64_field_id = 0x0001;
inline constexpr std::uint16_t aes_field_id = 0x9901;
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

// Where the fields of a central header lie, from its signature on.
inline constexpr std::size_t central_host_at = 5;  // the high byte of "version made by"
inline constexpr std::size_t central_flags_at = 8;
inline constexpr std::size_t central_method_at = 10;
inline constexpr std::size_t central_time_at = 12;
inline constexpr std::size_t central_crc_at = 16;
inline constexpr std::size_t central_compressed_at = 20;
inline constexpr std::size_t central_uncompressed_at = 24;
inline constexpr std::size_t central_name_size_at = 28;
inline constexpr std::size_t central_extra_size_at = 30;
inline constexpr std::size_t central_comment_size_at = 32;
inline constexpr std::size_t central_attributes_at = 38;
inline constexpr std::size_t central_offset_at = 42;

// The whole size of the central header whose fixed part is `fixed`: with
// its name, extra field and comment.
inline std::size_t central_record_size(std::string_view fixed) {
  return central_header_size + little_endian(fixed, central_name_size_at, 2) +
         little_endian(fixed, central_extra_size_at, 2) + little_endian(fixed, central_comment_size_at, 2);
}

// A 32-bit size or offset of all ones (a 16-bit count or disk number of
// all ones) says that the value is in the ZIP64 field.
inline constexpr std::uint64_t zip64_marker = 0xffffffff;
inline constexpr std::uint64_t zip64_count_marker = 0xffff;

// Where in a central header's ZIP64 field the value of its 32-bit `field`
// (central_uncompressed_at, central_compressed_at or central_offset_at)
// lies: the field holds, in this order, those of the uncompressed size,
// the compressed size and the offset that are all ones.
inline std::size_t zip64_position(std::string_view fixed, std::size_t field) {
  std::size_t at = 0;
  if (field != central_uncompressed_at && little_endian(fixed, central_uncompressed_at, 4) == zip64_marker) at += 8;
  if (field == central_offset_at && little_endian(fixed, central_compressed_at, 4) == zip64_marker) at += 8;
  return at;
}

// Appends `value` as a `width`-byte little-endian number.
template <typename Bytes>
void put_little_endian(Bytes& bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i, value >>= 8) bytes.push_back(static_cast<char>(value & 0xff));
}
