// Fuzz target: kol's size reading against a model of the same rules,
// written the plain way: the number's whole value as a digit string's
// arithmetic in 64 bits, kept to its low 32 bits only at the end.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz/fuzz_target.hpp"
#include "kol/size_argument.hpp"

namespace {

struct model_reader {
  const std::string& text;
  std::size_t at = 0;

  char peek() const { return at < text.size() ? text[at] : '\0'; }

  std::optional<std::int32_t> number() {
    std::size_t i = at;
    auto here = [&](std::size_t ahead = 0) { return i + ahead < text.size() ? text[i + ahead] : '\0'; };
    while (here() != '\0' && std::strchr(" \t\n\v\f\r", here())) ++i;
    int sign = 1;
    if (here() == '+' || here() == '-') {
      sign = here() == '-' ? -1 : 1;
      ++i;
    }
    int base = 10;
    std::size_t digits = 0;
    if (here() == '0' && (here(1) == 'x' || here(1) == 'X')) {
      base = 16;
      i += 2;
    } else if (here() == '0') {
      base = 8;
    }
    std::uint64_t value = 0;
    for (;; ++i) {
      const char c = here();
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (std::isxdigit(static_cast<unsigned char>(c)))
        digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
      else
        break;
      if (digit >= base) break;
      value = (value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit)) & 0xffffffffu;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    at = i;
    const auto low = static_cast<std::uint32_t>(sign < 0 ? (0 - value) & 0xffffffffu : value);
    return static_cast<std::int32_t>(low);
  }
};

console_size model(const std::string& argument) {
  model_reader reader{argument};
  console_size size;
  const auto columns = reader.number();
  if (!columns) return size;
  size.columns = *columns;
  if (reader.at >= argument.size() || reader.peek() != 'x') return size;
  ++reader.at;
  if (const auto lines = reader.number()) size.lines = *lines;
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The argument reaches kol as a C string, so it holds no NUL.
  std::string argument(reinterpret_cast<const char*>(data), size);
  argument = argument.substr(0, argument.find('\0'));
  const console_size read = read_size_argument(argument);
  const console_size expected = model(argument);
  if (read.columns != expected.columns || read.lines != expected.lines) std::abort();
  return 0;
}
