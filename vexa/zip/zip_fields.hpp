// ZIP's numbers, each written here alone: the records' signatures, sizes
// and fields (little-endian), the versions, flags, methods and hosts, and
// the records of an extra field (a 2-byte ID, a 2-byte size, and that many
// bytes); and the one table of the methods that vexa's decoder reads,
// which the reader, the decoder and the writer all ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::uint32_t local_header_signature = 0x04034b50;
inline constexpr std::uint32_t central_header_signature = 0x02014b50;
inline constexpr std::uint32_t end_signature = 0x06054b50;
inline constexpr std::uint32_t zip64_end_signature = 0x06064b50;
inline constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
inline constexpr std::uint32_t descriptor_signature = 0x08074b50;  // optional before a data descriptor
inline constexpr std::size_t local_header_size = 30;               // before the name
inline constexpr std::size_t central_header_size = 46;             // before the name
inline constexpr std::size_t end_size = 22;                        // before the comment
inline constexpr std::size_t zip64_locator_size = 20;
inline constexpr std::size_t zip64_end_size = 56;  // before the extensible data

// Where the sizes of a local header's name and extra field lie.
inline constexpr std::size_t local_name_size_at = 26;
inline constexpr std::size_t local_extra_size_at = 28;
// Where the size of the end record's comment lies.
inline constexpr std::size_t end_comment_size_at = 20;

// The versions of the format: the one a reader needs, 2.0 for folders and
// deflate (and stored files, as libraries write it), 4.5 for ZIP64; and
// the newest, 6.3.
inline constexpr std::uint16_t version_needed = 20;
inline constexpr std::uint16_t version_needed_zip64 = 45;
inline constexpr std::uint16_t newest_version = 63;

// General purpose flags.
inline constexpr std::uint16_t encrypted_flag = 0x0001;
inline constexpr std::uint16_t descriptor_flag = 0x0008;  // CRC and sizes follow the data
inline constexpr std::uint16_t utf8_flag = 0x0800;

// Compression methods.
inline constexpr std::uint16_t stored_method = 0;
inline constexpr std::uint16_t deflated_method = 8;
inline constexpr std::uint16_t deflate64_method = 9;
inline constexpr std::uint16_t bzip2_method = 12;
inline constexpr std::uint16_t lzma_method = 14;
inline constexpr std::uint16_t zstd_method = 93;
inline constexpr std::uint16_t xz_method = 95;
inline constexpr std::uint16_t ppmd_method = 98;
// WinZip's AES: the method of every member it encrypts, whose own method
// its extra field gives.
inline constexpr std::uint16_t aes_method = 99;

// The methods vexa-decoder reads by a member's entry, each with the
// library made for it; the writer links the same libraries, to prove a
// password by decoding a member whole. PPMd, which libarchive decodes
// given the member alone, the decoder adds on its own.
inline constexpr std::uint16_t library_methods[] = {stored_method, deflated_method, bzip2_method,
                                                    lzma_method,   zstd_method,     xz_method};

constexpr bool decoded_by_library(std::uint16_t method) {
  for (const std::uint16_t known : library_methods)
    if (known == method) return true;
  return false;
}

// Whether vexa-decoder reads members of `method`, alone or as the one an
// AES member's field gives.
constexpr bool decoded_by_entry(std::uint16_t method) { return decoded_by_library(method) || method == ppmd_method; }

// The systems a member is made on (the high byte of "version made by").
inline constexpr std::uint8_t msdos_host = 0;
inline constexpr std::uint8_t unix_host = 3;
inline constexpr std::uint8_t os2_host = 6;
inline constexpr std::uint8_t ntfs_host = 11;
inline constexpr std::uint8_t vfat_host = 14;

// Whether the listing of an entry made on `host` shows its folder by the
// DOS attribute 0x10 rather than by a mode, and its name is in a DOS code
// page: DOS, OS/2 HPFS, NTFS (as unzip numbers it) and VFAT.
constexpr bool is_dos_host(std::uint8_t host) {
  return host == msdos_host || host == os2_host || host == ntfs_host || host == vfat_host;
}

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
