// Members the decoder reads itself, by their entry in the central
// directory: stored and deflated ones (zlib), for a member that unzip
// cannot be given alone, since another before it renders the same to it;
// and zstd ones (libzstd), which libarchive 3.6 fails on when they are
// ordinary (1 MiB of log text, 256 KiB of zeros).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexa/zip/central_directory.hpp"

// The method of zstd members.
inline constexpr std::uint16_t zstd_method = 93;

// Whether the decoder reads members of `method` itself.
bool decodes_itself(std::uint16_t method);

// An entry of the directory, held beyond the walk that found it.
struct found_entry {
  std::string name;
  directory_entry entry;  // its views cleared
  std::uint64_t uncounted = 0;
  std::string extra;
  std::uint16_t dos_time = 0;  // the modification time, as MS-DOS keeps it
};

// The first entry stored under exactly `name` of the archive open on
// `archive_fd`.
std::optional<found_entry> find_entry(int archive_fd, std::string_view name);

// The entry whose central header lies at `header_at` in that archive.
std::optional<found_entry> entry_at(int archive_fd, std::uint64_t header_at);

// Writes the bytes of `member` of the archive open on `archive_fd` to
// `out`, its size and CRC-32 checked; a decoder_status. An encrypted
// member (ZipCrypto or AES, around a method read here) needs `password`:
// wrong_password where the password's check fails, or where ZipCrypto's
// CRC does; a bad AES code is damage.
int decode_itself(int archive_fd, const found_entry& member, int out, const std::string_view* password = nullptr);
