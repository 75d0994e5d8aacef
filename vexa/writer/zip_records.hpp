// The records the writer puts into an archive of its own: a new member's
// local and central headers, a kept member's central header at its new
// offset, and the end records.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "member_description.hpp"
#include "vexa/zip/zip_fields.hpp"

// What its bytes came to.
struct member_data {
  std::uint16_t method = stored_method;  // or deflated, or AES around either
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::string encryption_field;  // an AES member's, in both headers
};

// Whether a member of `size` bytes needs ZIP64 sizes in its local header:
// decided before its data is written, from the size of its source, which
// its compressed size never exceeds.
constexpr bool needs_zip64_sizes(std::uint64_t size) { return size >= zip64_marker; }

// Its local header; the sizes are those of `data`, in a ZIP64 field where
// needs_zip64_sizes(data.size) says so, so that the header's size is
// known before the data is.
std::string local_header(const member_description& description, const member_data& data);

// Its central header, for a local header at `offset`; nullopt where the
// extra field would not fit in its 16 bits.
std::optional<std::string> central_header(const member_description& description, const member_data& data,
                                          std::uint64_t offset);

// A kept member's central header `record`, as stored, but for its local
// header's offset, now `offset`: in the 32-bit field, or in its ZIP64
// field where it has the offset there or the offset needs one. nullopt
// where that field cannot be found or the extra field would outgrow its
// 16 bits.
std::optional<std::string> relocated_record(std::string_view record, std::uint64_t offset);

// The records that end an archive of `entries` members whose central
// directory of `size` bytes begins at `offset`: the ZIP64 end record and
// its locator where a count, the size or the offset needs them, then the
// end record with `comment`.
std::string end_records(std::uint64_t entries, std::uint64_t size, std::uint64_t offset, std::string_view comment);
