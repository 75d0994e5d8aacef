/*
 * Runs the table-driven CRC over a buffer, resumable across calls.
 */
#include "crc32.hpp"

std::uint32_t crc32_of(std::string_view bytes, std::uint32_t crc) {
  crc ^= 0xffffffffu;
  for (const char byte : bytes) crc = crc32_step(crc, static_cast<unsigned char>(byte));
  return crc ^ 0xffffffffu;
}
