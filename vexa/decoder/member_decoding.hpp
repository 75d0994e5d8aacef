// One member of a ZIP archive decoded through libarchive, for the methods
// that unzip 6.0 lacks: LZMA (14), PPMd (98), xz (95), zstd (93). libarchive
// reads them all and checks each member's CRC as it ends; it is the library
// that bsdtar itself stands on.
#pragma once

#include <cstdint>
#include <string_view>

// Writes the bytes of the first entry of the archive open on `archive_fd`
// that libarchive names exactly `name`, or `alias` where that is not empty,
// to `out`; a decoder_status.
int decode_member(int archive_fd, std::string_view name, std::string_view alias, int out);

// Writes the bytes of the member whose central header lies at `header_at`
// in the archive open on `archive_fd` to `out`, where its method is one
// the decoder reads itself (own_decoding.hpp); a decoder_status.
int decode_entry_at(int archive_fd, std::uint64_t header_at, int out);

// The same for an encrypted member, with the password kept for the archive
// or asked for through the askpass program under a prompt that names
// `archive_name`; wrong_password where none is given or none opens it.
int decode_entry_with_password(int archive_fd, std::uint64_t header_at, std::string_view archive_name, int out);
