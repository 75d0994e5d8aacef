// Which code page a locale reads DOS and Windows names in, and the
// decoding of each page, against Python's where glibc lacks it.
#include "vexa/names/code_page.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "run_program.hpp"

namespace {

struct reading_case {
  std::string locale;
  std::string code_page_setting;
  bool utf8;
  int page;
};

TEST(name_reading, follows_the_language_of_the_locale_and_vexa_codepage) {
  const reading_case cases[] = {
      {"C.UTF-8", "", true, 437},
      {"en_US.UTF-8", "", true, 437},
      {"en_GB.UTF-8", "", true, 850},
      {"de_DE.UTF-8", "", true, 850},
      {"fr_FR.utf8", "", true, 850},
      {"pt_BR.UTF-8", "", true, 850},
      {"pl_PL.UTF-8", "", true, 852},
      {"sr_RS.UTF-8@latin", "", true, 852},
      {"sr_RS.UTF-8", "", true, 855},
      {"ru_RU.UTF-8", "", true, 866},
      {"uk_UA.UTF-8", "", true, 866},
      {"el_GR.UTF-8", "", true, 737},
      {"tr_TR.UTF-8", "", true, 857},
      {"he_IL.UTF-8", "", true, 862},
      {"ja_JP.UTF-8", "", true, 932},
      {"zh_CN.UTF-8", "", true, 936},
      {"zh_TW.UTF-8", "", true, 950},
      {"ko_KR.UTF-8", "", true, 949},
      {"de_DE@euro", "", false, 850},
      {"de_DE.ISO-8859-1", "", false, 850},
      {"C", "", false, 437},
      {"POSIX", "", false, 437},
      {"", "", false, 437},
      {"de_DE.UTF-8", "866", true, 866},
      {"de_DE.UTF-8", "cp866", true, 850},  // a number, or nothing
      {"de_DE.UTF-8", "-1", true, 850},
      {"ru_RU.UTF-8", "99999", true, 866},  // a number that names no page
      {"ru_RU.UTF-8", "65001", true, 866},  // Windows' UTF-8, which is no OEM page
      {"ru_RU.UTF-8", "0", true, 866},
      {"de_DE.UTF-8", "437", true, 437},
  };
  for (const reading_case& c : cases) {
    const name_reading reading = name_reading_for(c.locale, c.code_page_setting);
    EXPECT_EQ(reading.utf8_locale, c.utf8) << c.locale;
    EXPECT_EQ(reading.code_page, c.page) << c.locale << " " << c.code_page_setting;
  }
}

struct decoding_case {
  int page;
  std::string bytes;
  std::string decoded;
};

// glibc's iconv lacks code page 720 (Arabic DOS): vexa's own table reads
// every byte as Python's cp720 codec does, and the bytes it leaves
// undefined (C1 controls to Python) through code page 437.
TEST(code_page_decoder, reads_code_page_720_as_python_does) {
  static constexpr const char* script = R"(import sys
for b in range(0x80, 0x100):
    c = bytes([b]).decode('cp720')
    if 0x80 <= ord(c) <= 0x9f:
        c = bytes([b]).decode('cp437')
    sys.stdout.write(c.encode().hex() + '\n'))";
  const run_result python = run_program({"python3", "-c", script});
  ASSERT_EQ(python.exit_code, 0) << python.err;
  std::istringstream lines(python.out);
  code_page_decoder decoder(720);
  for (int byte = 0x80; byte < 0x100; ++byte) {
    std::string hex;
    ASSERT_TRUE(std::getline(lines, hex));
    std::string expected;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
      expected += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    EXPECT_EQ(decoder.decode(std::string(1, static_cast<char>(byte))), expected) << std::hex << byte;
  }
  // مرحبا.txt, as Arabic DOS stores it.
  EXPECT_EQ(decoder.decode("\xea\xa9\xa5\xa0\x9f.txt"), "مرحبا.txt");
  EXPECT_EQ(name_reading_for("ar_EG.UTF-8", "").code_page, 720);
  EXPECT_EQ(name_reading_for("de_DE.UTF-8", "720").code_page, 720);
}

TEST(code_page_decoder, decodes_and_reads_what_the_page_cannot_through_437) {
  const decoding_case cases[] = {
      {437,
       "\x81"
       "ber",
       "über"},
      {850, "\xb5rbol", "Árbol"},
      {866, "\x8f\xe0\xa8\xa2\xa5\xe2", "Привет"},
      {932, "\x93\xfa\x96{\x8c\xea", "日本語"},
      {932, "a\x81", "aü"},  // a lead byte with nothing after it
      {932, "\x84h", "äh"},  // one with no character of its pair
      {720,
       "\x81"
       "ber",
       "über"},                       // a page glibc lacks
      {99999, "\x81", "ü"},           // and one that does not exist
      {1258, "Vi\xea\xf2t", "Việt"},  // a page that holds a letter back to compose it
      {1258, "a\xec", "á"},
      {1251, "\x98", "ÿ"},  // a byte the page lacks
      {437, "", ""},
  };
  for (const decoding_case& c : cases) {
    code_page_decoder decoder(c.page);
    EXPECT_EQ(decoder.decode(c.bytes), c.decoded) << c.page;
    EXPECT_EQ(decoder.decode(c.bytes), c.decoded) << c.page << ", a second time";
  }
}

}  // namespace
