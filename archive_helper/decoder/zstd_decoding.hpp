// A zstd member (method 93) decoded with libzstd itself: libarchive 3.6
// fails on ordinary ones (1 MiB of log text, 256 KiB of zeros), which zstd
// and 7-Zip read.
#pragma once

#include <cstdint>

#include "shared/central_directory.hpp"

// The method of zstd members.
inline constexpr std::uint16_t zstd_method = 93;

// Writes the bytes of the member `entry` of the archive open on
// `archive_fd` (`uncounted` bytes before it that its offsets do not
// count) to `out`, its size and CRC-32 checked; a decoder_status.
int decode_zstd_member(int archive_fd, const directory_entry& entry, std::uint64_t uncounted, int out);
