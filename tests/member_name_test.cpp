// Which names vexa lets into an archive.
#include "member_name.hpp"

#include <gtest/gtest.h>

namespace {

// Tables of names and expected answers fix which member names and folder names are admitted and
// how a name becomes a pattern. Admission goes by whole components between slashes, so a..b and
// ... pass while a/../b and ./a fail. Each test loops over its table, so a new case is one more
// row.
TEST(member_name, admits_only_names_inside_the_archives_tree) {
  const std::pair<std::string_view, bool> members[] = {
      {"a.txt", true}, {"dir/sub/a.txt", true}, {"a b[1].txt", true}, {"-", true},     {"-d", true},
      {"?", true},     {"back\\slash", true},   {"tab\there", true},  {".a", true},    {"a..b", true},
      {"...", true},   {"h\xc3\xa9llo", true},  {"", false},          {"/a", false},   {"a//b", false},
      {"./a", false},  {"a/./b", false},        {"../a", false},      {"a/..", false}, {"a/../b", false},
      {".", false},    {"..", false},           {"a/", false},        {"/", false},    {"dir/a/", false}};
  for (auto [name, admitted] : members) EXPECT_EQ(is_member_name(name), admitted) << '"' << name << '"';
}

// One closing slash is optional here, though the member table refuses a/. A second slash leaves an
// empty component, so dir/ passes and dir// fails.
TEST(member_name, admits_folders_with_or_without_their_slash) {
  const std::pair<std::string_view, bool> folders[] = {
      {"dir", true}, {"dir/", true},   {"a/b/", true},  {"-", true},   {"", false},    {"/", false},
      {"//", false}, {"dir//", false}, {"/dir", false}, {"./", false}, {"../", false}, {"a/../", false}};
  for (auto [name, admitted] : folders) EXPECT_EQ(is_folder_name(name), admitted) << '"' << name << '"';
  EXPECT_EQ(folder_entry("dir"), "dir/");
  EXPECT_EQ(folder_entry("dir/"), "dir/");
}

// A dash is escaped only at the start, where it could begin an option: -- becomes \-- and a-b
// stays.
TEST(member_name, escapes_what_unzip_would_read_as_pattern_or_option) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain.txt", "plain.txt"},
      {"docs/my notes.txt", "docs/my notes.txt"},
      {"a[1].txt", "a\\[1\\].txt"},
      {"what?.txt", "what\\?.txt"},
      {"st*r.txt", "st\\*r.txt"},
      {"back\\slash", "back\\\\slash"},
      {"-x", "\\-x"},
      {"--", "\\--"},
      {"a-b", "a-b"},
      {"'q' \"q\" $x `y` ;|&", "'q' \"q\" $x `y` ;|&"},
      {"", ""},
  };
  for (auto [member, pattern] : cases) EXPECT_EQ(member_pattern(member), pattern) << member;
}

}  // namespace
