// The CRC-32 of ZIP (and zlib). vexa computes it by the table below, so
// that it loads no library for the few strings that need it: a Unicode
// Path field's name, the names of the files a writer keeps beside an
// archive, a rollback record that it finds. The writer and the decoder,
// which load zlib anyway, take zlib's (crc32_zlib.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr auto crc32_table = [] {
  std::array<std::uint32_t, 256> entries{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    entries[n] = c;
  }
  return entries;
}();

// One byte's step of the register, without the CRC's inversions before and
// after: ZipCrypto's keys turn so.
constexpr std::uint32_t crc32_step(std::uint32_t crc, unsigned char byte) {
  return crc32_table[(crc ^ byte) & 0xff] ^ (crc >> 8);
}

// The CRC of `bytes`, continued from `crc`, the CRC of what came before.
std::uint32_t crc32_of(std::string_view bytes, std::uint32_t crc = 0);
