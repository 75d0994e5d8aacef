#include <zlib.h>

#include "crc32.hpp"

// zlib takes several bytes a step, several times as fast as the table:
// a writer's rollback record and the check of its archive run over some
// hundred KiB at every add.
std::uint32_t crc32_of(std::string_view bytes, std::uint32_t crc) {
  // zlib reads a null buffer, as an empty view may hold, as a call for
  // the CRC's initial value, and would drop the CRC so far.
  if (bytes.empty()) return crc;
  return static_cast<std::uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<z_size_t>(bytes.size())));
}
