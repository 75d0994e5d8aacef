// The rule by which a name is shown as its writer meant it: which of an
// entry's words wins, read from a central directory of any length.
#include "vexa/names/shown_names.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sstream>

#include "lib/unique_fd.hpp"
#include "real_unzip_fixture.hpp"
#include "vexa/names/member_table.hpp"
#include "vexa/names/name_rules.hpp"

namespace {

// A Unicode Path field (0x7075, version 1) for a stored name of CRC-32 `crc`.
std::string unicode_path_field(std::uint32_t crc, std::string_view name) {
  // The field starts with its ID in little-endian order, so 0x7075 is written as the bytes 75 70.
  std::string field("\x75\x70", 2);
  // The size counts what follows it: one version byte, four CRC bytes and the name.
  const std::size_t size = 5 + name.size();
  field += {static_cast<char>(size & 0xff), static_cast<char>(size >> 8), '\x01'};
  // The low byte goes first: 0xcbca180e becomes 0e 18 ca cb.
  for (int i = 0; i < 4; ++i) field += static_cast<char>(crc >> (8 * i));
  return field + std::string(name);
}

struct entry_case {
  std::string what;
  std::string name;
  std::uint8_t host;
  std::uint16_t flags;
  std::string extra;
  // std::nullopt means that there is no override, and the name stands as unzip lists it.
  std::optional<std::string> shown;
};

TEST(shown_name, takes_the_first_word_of_the_entry_that_applies) {
  constexpr std::uint32_t crc = 0xcbca180e;  // of "na\x8bve.txt"
  const std::string field = unicode_path_field(crc, "NAÏVE.txt");
  // The cases fix the precedence: the UTF-8 flag 0x800 first, then a path field whose CRC matches
  // the stored name, then the host's own reading. The field spells NAÏVE in capitals and the code
  // page gives naïve, so the result tells which source won. With crc ^ 1 the field belongs to
  // another name and code page 437 turns 8b into ï.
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
    // Each case gets its own decoder, so no case can depend on one before it.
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
  // é takes two bytes and the lengths are even, so each name gets exactly the length asked for.
  // 65000 stays below the 65535 that a 16-bit name length can hold.
  for (const std::size_t length : {30000u, 40000u, 65000u, 10u}) {
    std::string name;
    while (name.size() + 2 <= length) name += "\xc3\xa9";
    names.push_back(name);
    // Host 3 is Unix, under which unflagged UTF-8 is shown as it stands.
    members.push_back({.name = name, .bytes = "x", .system = 3});
  }
  // An ASCII name needs no override, so it raises the entry count to 5 and leaves the overrides at
  // 4.
  members.push_back({.name = "plain", .bytes = "x"});
  write_raw_archive(dir / "long.zip", members);
  const unique_fd archive = open_file((dir / "long.zip").c_str(), O_RDONLY);
  ASSERT_TRUE(archive);
  const auto shown = read_shown_names(archive.get(), std::filesystem::file_size(dir / "long.zip"),
                                      {.utf8_locale = true, .code_page = 437});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->entries, 5u);
  ASSERT_EQ(shown->overrides.size(), 4u);
  // An override carries its entry's position in the directory; a slip at a window's edge would
  // shift the index or cut the name.
  for (std::size_t index = 0; index < 4; ++index) {
    EXPECT_EQ(shown->overrides[index].index, index);
    EXPECT_EQ(shown->overrides[index].shown, names[index]);
  }
}

}  // namespace
