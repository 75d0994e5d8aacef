/*
 * Reads a size such as 80x25 in one pass from left to right: read_size_argument calls read_number
 * twice, and `at` carries the position from the first number over the x to the second. The first
 * step that fails ends the pass, and the fields not yet read keep their 0.
 */
#include "size_argument.hpp"

#include "lib/ascii.hpp"

namespace {

// The digit's value in `base`, or -1 when c is not a digit of it.
int digit_value(char c, unsigned base) {
  int value = -1;
  if (is_digit(c))
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

}  // namespace

bool read_number(std::string_view text, std::size_t& at, std::int32_t& number) {
  std::size_t i = at;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  unsigned base = 10;
  bool have_digit = false;
  // The prefix claims the x, so 0x25 is the single number 37, not 0 by 25. A lone 0 is itself a
  // digit, while 0x with no hexadecimal digit after it fails.
  if (i < text.size() && text[i] == '0') {
    if (i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    } else {
      base = 8;
      have_digit = true;
      ++i;
    }
  }
  // Unsigned arithmetic wraps, leaving exactly the low 32 bits of the value.
  std::uint32_t value = 0;
  for (int digit; i < text.size() && (digit = digit_value(text[i], base)) >= 0; ++i) {
    value = value * base + static_cast<std::uint32_t>(digit);
    have_digit = true;
  }
  if (!have_digit) return false;
  number = static_cast<std::int32_t>(negative ? 0u - value : value);
  at = i;
  return true;
}

console_size read_size_argument(std::string_view argument) {
  console_size size;
  std::size_t at = 0;
  if (!read_number(argument, at, size.columns)) return size;
  if (at == argument.size() || argument[at] != 'x') return size;
  ++at;
  read_number(argument, at, size.lines);
  return size;
}
