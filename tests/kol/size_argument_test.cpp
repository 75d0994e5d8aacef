// Reading COLUMNSxLINES: the rules of "%ix%i", the 32-bit wrap, and
// sscanf itself as the oracle wherever its behaviour is defined.
#include "kol/size_argument.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

struct size_case {
  const char* argument;
  std::int32_t columns, lines;
};

TEST(size_argument, reads_as_percent_i_x_percent_i) {
  const size_case cases[] = {
      {"", 0, 0},
      {"132x50", 132, 50},
      {"--help", 0, 0},
      {"-H", 0, 0},
      {"132", 132, 0},
      {"132x", 132, 0},
      {"x50", 0, 0},
      {"132X50", 132, 0},
      {"132 x50", 132, 0},
      {"132x 50", 132, 50},
      {" \t\n\v\f\r132x\r\n50", 132, 50},
      {"+132x+50", 132, 50},
      {"-132x50", -132, 50},
      {"132x-50", 132, -50},
      {"132x50junk", 132, 50},
      {"132x50x10", 132, 50},
      {"0x50x25", 80, 25},
      {"0x84x0x32", 132, 50},
      {"0X84x0XaB", 132, 171},
      {"100x040", 100, 32},
      {"010x020", 8, 16},
      {"08x25", 0, 0},
      {"0xx25", 0, 0},
      {"0x", 0, 0},
      {"0", 0, 0},
      {"00x0", 0, 0},
      {"-0x10x-010", -16, -8},
      {"+", 0, 0},
      {"-x5", 0, 0},
      {"+-1x1", 0, 0},
      {"12ax5", 12, 0},
      {"0x1fgx5", 31, 0},
      {"4294967428x50", 132, 50},
      {"2147483648x25", INT32_MIN, 25},
      {"4294967295x1", -1, 1},
      {"-4294967295x1", 1, 1},
      {"0x100000084x99999999999", 132, 1215752191},
      {"65668x50", 65668, 50},
  };
  for (const auto& c : cases) {
    const console_size size = read_size_argument(c.argument);
    EXPECT_EQ(size.columns, c.columns) << '"' << c.argument << '"';
    EXPECT_EQ(size.lines, c.lines) << '"' << c.argument << '"';
  }
}

TEST(size_argument_read_number, stores_nothing_and_stays_put_without_a_digit) {
  for (const char* text : {"", " ", "+", "-", "0x", "0X ", "x1", "- 1", "\t+x"}) {
    std::size_t at = 0;
    std::int32_t number = 77;
    EXPECT_FALSE(read_number(text, at, number)) << '"' << text << '"';
    EXPECT_EQ(number, 77);
    EXPECT_EQ(at, 0u);
  }
}

// sscanf("%ix%i") is undefined on overflow and differs on a bare "0x", so
// the generator makes neither: every number fits in 32 bits, and no digit
// ever follows one to lengthen it.
std::string random_number(std::mt19937& random) {
  static const char* const spaces[] = {"", "", "", " ", "\t", "\n ", "\v\f\r"};
  static const char* const signs[] = {"", "", "+", "-"};
  std::string text = spaces[random() % 7];
  text += signs[random() % 4];
  const auto magnitude = static_cast<std::uint32_t>(random() % 3 == 0 ? random() % 1000 : random() % 0x7fffffffu);
  char digits[32];
  switch (random() % 4) {
    case 0:
      std::snprintf(digits, sizeof digits, "0x%x", static_cast<unsigned>(magnitude));
      break;
    case 1:
      std::snprintf(digits, sizeof digits, "0X%X", static_cast<unsigned>(magnitude));
      break;
    case 2:
      std::snprintf(digits, sizeof digits, "0%o", static_cast<unsigned>(magnitude));
      break;
    default:
      // A decimal 0 before "xx" would make a bare "0x": written "00", the
      // same number in octal, it stays apart from the separator.
      std::snprintf(digits, sizeof digits, "%s%u", magnitude == 0 ? "0" : "", static_cast<unsigned>(magnitude));
      break;
  }
  return text + digits;
}

TEST(size_argument, agrees_with_sscanf_where_sscanf_is_defined) {
  std::mt19937 random(20261222);
  static const char* const separators[] = {"x", "x", "x", "X", " x", "x ", ",", "xx"};
  static const char* const tails[] = {"", "", "junk", "x10", "z", " ", "g"};
  for (int i = 0; i < 50000; ++i) {
    // One draw after another: the operands of + have no set order, so the
    // arguments would differ from one compiler to the next.
    std::string argument = random_number(random);
    argument += separators[random() % 8];
    if (random() % 8) argument += random_number(random);
    argument += tails[random() % 7];
    int columns = 0, lines = 0;
    std::sscanf(argument.c_str(), "%ix%i", &columns, &lines);
    const console_size size = read_size_argument(argument);
    ASSERT_EQ(size.columns, columns) << '"' << argument << '"';
    ASSERT_EQ(size.lines, lines) << '"' << argument << '"';
  }
}

}  // namespace
