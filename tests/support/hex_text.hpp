// Bytes as lowercase hexadecimal, two digits a byte: how the tests write
// the bytes a format fixes, and show them when they differ.
#pragma once

#include <string>
#include <string_view>

inline std::string hex_of(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 0xf];
  }
  return hex;
}
