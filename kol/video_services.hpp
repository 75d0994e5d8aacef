// The three console video services kol needs, as one interface, and the
// mode record they exchange, laid out byte for byte as the services expect.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct VIOMODEINFO {
  std::uint16_t cb;  // length of the record in bytes
  std::uint8_t fbType;
  std::uint8_t color;
  std::uint16_t col;  // text columns
  std::uint16_t row;  // text rows
  std::uint16_t hres;
  std::uint16_t vres;
  std::uint8_t fmt_ID;
  std::uint8_t attrib;
  std::uint32_t buf_addr;
  std::uint32_t buf_length;
  std::uint32_t full_length;
  std::uint32_t partial_length;
  std::uint32_t ext_data_addr;
};
#pragma pack(pop)
static_assert(sizeof(VIOMODEINFO) == 34, "VIOMODEINFO is exchanged whole and must be 34 bytes");

// Each service returns 0 on success and a non-zero result code otherwise.
class video_services {
 public:
  virtual ~video_services() = default;
  // Fills *mode with the console's current mode; mode->cb says how much.
  virtual std::uint16_t VioGetMode(VIOMODEINFO* mode, std::uint16_t handle) = 0;
  // Writes *character into count cells from (row, column) on, row after
  // row, leaving the cells' attributes as they are.
  virtual std::uint16_t VioWrtNChar(const char* character, std::uint16_t count, std::uint16_t row, std::uint16_t column,
                                    std::uint16_t handle) = 0;
  // Switches the console to the mode *mode describes.
  virtual std::uint16_t VioSetMode(VIOMODEINFO* mode, std::uint16_t handle) = 0;
};
