/*
 * Computes a CRC-32 byte by byte from a table built at compile time.
 */
#include "crc32.hpp"

#include <array>

std::uint32_t crc32_of(std::string_view bytes, std::uint32_t crc) {
  static constexpr auto table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  // Undoes the previous call's final inversion, so that a CRC taken in pieces equals one over the
  // whole.
  crc ^= 0xffffffffu;
  for (const char byte : bytes) crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xff] ^ (crc >> 8);
  return crc ^ 0xffffffffu;
}
