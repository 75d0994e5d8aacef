// The rule by which a name is shown as its writer meant it: which code page
// a locale gives, how bytes decode, and which of an entry's words wins.
#include "vexa/names/shown_names.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sstream>

#include "lib/unique_fd.hpp"
#include "real_unzip_fixture.hpp"
#include "vexa/names/member_table.hpp"
#include "vexa/names/name_rules.hpp"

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

// A Unicode Path field (0x7075, version 1) for a stored name of CRC-32 `crc`.
std::string unicode_path_field(std::uint32_t crc, std::string_view name) {
  std::string field("\x75\x70", 2);
  const std::size_t size = 5 + name.size();
  field += {static_cast<char>(size & 0xff), static_cast<char>(size >> 8), '\x01'};
  for (int i = 0; i < 4; ++i) field += static_cast<char>(crc >> (8 * i));
  return field + std::string(name);
}

struct entry_case {
  std::string what;
  std::string name;
  std::uint8_t host;
  std::uint16_t flags;
  std::string extra;
  std::optional<std::string> shown;
};

TEST(shown_name, takes_the_first_word_of_the_entry_that_applies) {
  constexpr std::uint32_t crc = 0xcbca180e;  // of "na\x8bve.txt"
  const std::string field = unicode_path_field(crc, "NAÏVE.txt");
  const entry_case cases[] = {
      {"ASCII is unzip's", "plain.txt", 0, 0, "", std::nullopt},
      {"ASCII with another name's field is unzip's", "plain.txt", 0, 0, field, std::nullopt},
      {"ASCII with a field of its own", "??.txt", 0, 0, unicode_path_field(0xc40465d6, "東京.txt"), "東京.txt"},
      {"the flag on a FAT host", "café", 0, 0x800, "", "café"},
      {"the flag over a field", "café", 0, 0x800, field, "café"},
      {"a field of the name", "na\x8bve.txt", 0, 0, field, "NAÏVE.txt"},
      {"a field of another name", "na\x8bve.txt", 0, 0, unicode_path_field(crc ^ 1, "NAÏVE.txt"), "naïve.txt"},
      {"a field after another field", "na\x8bve.txt", 0, 0, std::string("\x55\x54\x01\x00\x00", 5) + field,
       "NAÏVE.txt"},
      {"a field that holds no UTF-8", "na\x8bve.txt", 0, 0, unicode_path_field(crc, "na\xefve.txt"), "naïve.txt"},
      {"unflagged UTF-8 on a FAT host is its code page's", "café", 0, 0, "", "caf├⌐"},
      {"unflagged UTF-8 on Unix", "café", 3, 0, "", "café"},
      {"NTFS", "\x81", 11, 0, "", "ü"},
      {"VFAT", "\x81", 14, 0, "", "ü"},
      {"HPFS", "\x81", 6, 0, "", "ü"},
      {"Unix, not UTF-8", "\x81", 3, 0, "", "\x81"},
      {"control characters in carets", "a\x01\x81\x7f", 0, 0, "", "a^Aü^?"},
  };
  for (const entry_case& c : cases) {
    code_page_decoder decoder(437);
    directory_entry entry;
    entry.name = c.name;
    entry.host = c.host;
    entry.flags = c.flags;
    entry.extra = c.extra;
    EXPECT_EQ(shown_name(entry, decoder), c.shown) << c.what;
  }
}

// Entries longer than the window the directory is read through, and ones
// that straddle its edge.
TEST(read_shown_names, reads_entries_longer_than_a_window_of_the_directory) {
  const temp_dir dir;
  std::vector<raw_member> members;
  std::vector<std::string> names;
  for (const std::size_t length : {30000u, 40000u, 65000u, 10u}) {
    std::string name;
    while (name.size() + 2 <= length) name += "\xc3\xa9";
    names.push_back(name);
    members.push_back({.name = name, .bytes = "x", .system = 3});
  }
  members.push_back({.name = "plain", .bytes = "x"});
  write_raw_archive(dir / "long.zip", members);
  const unique_fd archive = open_file((dir / "long.zip").c_str(), O_RDONLY);
  ASSERT_TRUE(archive);
  const auto shown = read_shown_names(archive.get(), std::filesystem::file_size(dir / "long.zip"),
                                      {.utf8_locale = true, .code_page = 437});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->entries, 5u);
  ASSERT_EQ(shown->overrides.size(), 4u);
  for (std::size_t index = 0; index < 4; ++index) {
    EXPECT_EQ(shown->overrides[index].index, index);
    EXPECT_EQ(shown->overrides[index].shown, names[index]);
  }
}

TEST(shown_names_of, are_vexas_own_then_stored_ascii_then_unzips) {
  const std::vector<std::string_view> stored{
      "\x81"
      "ber",
      "plain", "a\tb", ""};
  const shown_names shown{.entries = 4, .overrides = {{0, "über"}}};
  // unzip lists an empty name as the name before it.
  const std::vector<std::string> unzips{
      "\xfc"
      "ber",
      "plain", "a^Ib", "a^Ib"};
  EXPECT_EQ(shown_names_of(stored, shown, &unzips, c1_controls::utf8),
            (std::vector<std::string>{"über", "plain", "a^Ib", ""}));
  const std::vector<std::string> short_of_one(unzips.begin(), unzips.end() - 1);
  EXPECT_EQ(shown_names_of(stored, shown, &short_of_one, c1_controls::utf8), std::nullopt);
  EXPECT_EQ(shown_names_of(stored, shown, nullptr, c1_controls::utf8), std::nullopt);
  const std::vector<std::string_view> own_alone{
      "\x81"
      "ber",
      "plain"};
  EXPECT_EQ(shown_names_of(own_alone, {.entries = 2, .overrides = {{0, "über"}}}, nullptr, c1_controls::utf8),
            (std::vector<std::string>{"über", "plain"}));
}

TEST(name_rules, tells_well_formed_utf8) {
  for (const char* valid : {"", "plain", "café", "日本語", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"})
    EXPECT_TRUE(is_valid_utf8(valid)) << valid;
  for (const char* invalid : {"\x81", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82",
                              "caf\xe9", "\xf8\x88\x80\x80\x80"})
    EXPECT_FALSE(is_valid_utf8(invalid)) << invalid;
}

}  // namespace
