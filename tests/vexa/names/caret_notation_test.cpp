// unzip's caret notation read back into control characters.
#include "vexa/names/caret_notation.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "vexa/names/code_page.hpp"

namespace {

TEST(caret_notation, turns_unzips_caret_pairs_back_into_control_characters) {
  // Pairs are taken from left to right, so "^^I" is 0x1E and then a plain I. A lone caret at the
  // end stays when an earlier pair was decoded, but a pair that names no control character, such
  // as ^@, rejects the whole name, even after a good ^I.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"a^Ib", "a\tb"},       {"^J", "\n"},
      {"^[[1m", "\x1b[1m"},   {"^A^_^?", "\x01\x1f\x7f"},
      {"x^^y", "x\x1ey"},     {"^^I", "\x1eI"},
      {"a^I^", "a\t^"},       {"plain", std::nullopt},
      {"^", std::nullopt},    {"a^ib", std::nullopt},
      {"a^`b", std::nullopt}, {"a^ b", std::nullopt},
      {"a^@b", std::nullopt}, {"a^Ib^@", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [listed, name] : cases) EXPECT_EQ(caret_decoded(listed), name) << listed;
}

}  // namespace

namespace {

// What the listing writes of a name; the way back must reach the member.
TEST(caret_notation, writes_out_every_control_character_a_terminal_acts_on) {
  struct rendering_case {
    std::string_view name;
    c1_controls c1;
    std::string_view rendered;
  };
  // In M-^[ the M- stands for 0x80 and the rest is the caret form of what remains: 0x9B - 0x80 =
  // 0x1B, which is ^[. With utf8 only the pair C2 9B counts as that control, with bytes a lone 9B
  // does. The literals are split before "31m" because a hex escape would take in the digits.
  const rendering_case cases[] = {
      {"a\tb\x7f", c1_controls::utf8, "a^Ib^?"},
      {"csi\xc2\x9b"
       "31m",
       c1_controls::utf8, "csiM-^[31m"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", c1_controls::utf8, "M-^@M-^_\xc2\xa0"},  // NBSP is no control
      {"\xd1\x9b", c1_controls::utf8, "\xd1\x9b"},                          // a letter's second byte
      {"csi\x9b"
       "31m",
       c1_controls::bytes, "csiM-^[31m"},
      {"\xd1\x9b", c1_controls::bytes, "\xd1M-^["},
      {"\x9b\x7f", c1_controls::none, "\x9b^?"},  // 0x9B is a letter of CP1251
  };
  for (const rendering_case& c : cases) {
    EXPECT_EQ(caret_rendered(c.name, c.c1), c.rendered) << c.name;
  }
  EXPECT_EQ(with_raw_controls_rendered("a^Ib\x7f", c1_controls::utf8), "a^Ib^?") << "unzip's own carets stay";
  // No value means that nothing had to be rendered, so the caller can tell an unchanged name from
  // a rewritten one.
  EXPECT_EQ(with_raw_controls_rendered("plain \xc3\xa9", c1_controls::utf8), std::nullopt);
  EXPECT_EQ(with_raw_controls_rendered("\x9b", c1_controls::bytes), "M-^[");
  // A lone 0x9B is not valid UTF-8 and so no C1 control there, unlike in the line above.
  EXPECT_EQ(with_raw_controls_rendered("\x9b", c1_controls::utf8), std::nullopt);
}

TEST(caret_notation, finds_a_byte_from_del_up_wherever_it_lies) {
  // Sizes up to 19 with the byte at each position put it on both sides of every 8 and 16 byte
  // boundary, and in the tail after one.
  for (std::size_t size = 0; size < 20; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (const unsigned char byte : {0x7e, 0x7f, 0x80, 0xc2, 0xff}) {
        // The filler is 0x7E, the highest byte that must not be found, so a limit that is off by
        // one shows at once.
        std::string text(size, '~');
        text[at] = static_cast<char>(byte);
        EXPECT_EQ(holds_delete_or_above(text), byte >= 0x7f) << size << " " << at << " " << int{byte};
      }
    }
    // Also covers the empty text, for which the inner loop does not run.
    EXPECT_FALSE(holds_delete_or_above(std::string(size, '~')));
  }
}

TEST(caret_notation, tells_which_bytes_a_locale_reads_as_c1_controls) {
  // The c1 value is not the same as utf8_locale: "C" counts as utf8 here although name_reading_for
  // reports it as no UTF-8 locale. Locales whose charset uses 0x80 to 0x9F for letters or lead
  // bytes get none, since rendering those bytes would damage names.
  const std::pair<std::string_view, c1_controls> cases[] = {
      {"ru_RU.UTF-8", c1_controls::utf8},
      {"C.utf8", c1_controls::utf8},
      {"C", c1_controls::utf8},
      {"POSIX", c1_controls::utf8},
      {"", c1_controls::utf8},
      {"en_US.ISO-8859-1", c1_controls::bytes},
      {"de_DE@euro", c1_controls::bytes},
      {"ru_RU.KOI8-R", c1_controls::none},
      {"ru_RU.CP1251", c1_controls::none},
      {"ja_JP", c1_controls::none},
      {"zh_CN.GB18030", c1_controls::none},
  };
  for (const auto& [locale, c1] : cases) EXPECT_EQ(name_reading_for(locale, "").c1, c1) << locale;
}

}  // namespace
