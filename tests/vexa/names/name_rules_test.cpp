// Which names vexa lets into an archive.
#include "vexa/names/name_rules.hpp"

#include <gtest/gtest.h>

namespace {

TEST(name_rules, admits_only_names_inside_the_archives_tree) {
  // A name passes when no part between slashes is empty, "." or "..": "a//b" has an empty middle
  // part and "a/" an empty last one, while "..." and "a..b" only contain dots. A backslash
  // separates nothing.
  const std::pair<std::string_view, bool> members[] = {
      {"a.txt", true}, {"dir/sub/a.txt", true}, {"a b[1].txt", true}, {"-", true},     {"-d", true},
      {"?", true},     {"back\\slash", true},   {"tab\there", true},  {".a", true},    {"a..b", true},
      {"...", true},   {"h\xc3\xa9llo", true},  {"", false},          {"/a", false},   {"a//b", false},
      {"./a", false},  {"a/./b", false},        {"../a", false},      {"a/..", false}, {"a/../b", false},
      {".", false},    {"..", false},           {"a/", false},        {"/", false},    {"dir/a/", false}};
  for (auto [name, admitted] : members) EXPECT_EQ(is_member_name(name), admitted) << '"' << name << '"';
}

TEST(name_rules, admits_folders_with_or_without_their_slash) {
  // One trailing slash is allowed for: "dir//" still ends in an empty part without it, and "/"
  // leaves no name at all.
  const std::pair<std::string_view, bool> folders[] = {
      {"dir", true}, {"dir/", true},   {"a/b/", true},  {"-", true},   {"", false},    {"/", false},
      {"//", false}, {"dir//", false}, {"/dir", false}, {"./", false}, {"../", false}, {"a/../", false}};
  for (auto [name, admitted] : folders) EXPECT_EQ(is_folder_name(name), admitted) << '"' << name << '"';
  // Both spellings give the same entry, so a slash already there is not doubled.
  EXPECT_EQ(folder_entry("dir"), "dir/");
  EXPECT_EQ(folder_entry("dir/"), "dir/");
}

TEST(name_rules, tells_well_formed_utf8) {
  for (const char* valid : {"", "plain", "café", "日本語", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"})
    EXPECT_TRUE(is_valid_utf8(valid)) << valid;
  // In order: a lone continuation byte, "/" overlong in two and three bytes, the surrogate U+D800,
  // U+110000 just past the last code point, a cut sequence, Latin-1, and a five-byte form.
  for (const char* invalid : {"\x81", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82",
                              "caf\xe9", "\xf8\x88\x80\x80\x80"})
    EXPECT_FALSE(is_valid_utf8(invalid)) << invalid;
}

TEST(name_rules, shows_whole_a_name_of_at_most_4095_bytes) {
  EXPECT_TRUE(is_shown_whole(std::string(4095, 'a')));
  // The slash counts towards the limit: 4094 + 1 still fits, 4095 + 1 does not.
  EXPECT_TRUE(is_shown_whole(std::string(4094, 'a') + "/"));
  EXPECT_FALSE(is_shown_whole(std::string(4096, 'a')));
  EXPECT_FALSE(is_shown_whole(std::string(4095, 'a') + "/"));
}

}  // namespace
