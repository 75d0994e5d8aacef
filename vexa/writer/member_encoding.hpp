// What a new member's bytes become: deflated (zlib's level 6) where that
// makes them smaller, else stored as they are, so that random or already
// compressed bytes never grow; and the headers that say so, with the CRC
// and the sizes in the local header, so that no data descriptor follows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive_password.hpp"
#include "zip_records.hpp"

// zlib's default, which costs a third of the time of its best for a few
// per cent more bytes.
inline constexpr int deflate_level = 6;

// A new member, ready to go at its place in the archive.
struct encoded_member {
  // Its local header, followed by its data unless `data_written`.
  std::string bytes;
  // Whether the data is in the file already, right after the header's
  // place: a source too large to hold in memory is written as it is read.
  bool data_written = false;
  std::uint64_t size = 0;  // the header and the data together, as they lie in the file
  std::string central;     // its central header
};

// How a new member's data is encrypted: as its archive's file members are
// (archive_password.hpp), under their password; none for a folder.
struct member_encryption {
  archive_encryption kind = archive_encryption::none;
  std::string_view password;
};

// Whether a member of `size` bytes is encoded in memory, and written
// nowhere by encode_member: one larger is written as it is encoded.
bool encoded_in_memory(std::uint64_t size);

// The member `description` with the `size` bytes of `source` from offset
// 0 (none for a folder, whose `source` is -1), for the place `at` of
// `out`. nullopt, with errno set, when the source cannot be read, the
// data cannot be written, the extra fields do not fit, or vexa was
// interrupted (ECANCELED).
std::optional<encoded_member> encode_member(const member_description& description, int source, std::uint64_t size,
                                            int out, std::uint64_t at, const member_encryption& encryption = {});
