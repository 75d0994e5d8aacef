// Reads kol's COLUMNSxLINES argument.
#pragma once

#include <cstdint>
#include <string_view>

struct console_size {
  std::int32_t columns = 0;
  std::int32_t lines = 0;
};

// A number as "%i" reads it: leading white space, an optional sign, the base
// from the prefix (0x or 0X: 16, 0: 8, else 10), digits of that base. There
// is no range check: the low 32 bits are kept, read as signed. Returns false,
// storing nothing, when no digit follows; otherwise stores the number and
// moves `at` past its last digit.
bool read_number(std::string_view text, std::size_t& at, std::int32_t& number);

// "%ix%i": a number, a lower-case x with nothing between, a number. What was
// not read stays 0; whatever follows the second number is ignored.
console_size read_size_argument(std::string_view argument);
