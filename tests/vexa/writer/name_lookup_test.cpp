// The writers' one lookup sequence, in the process: which members a name
// reaches, the rule for a new name, clashes between a file and a folder,
// and names that several members hold.
#include "vexa/writer/name_lookup.hpp"

#include <gtest/gtest.h>

#include <span>

#include "vexa/status.hpp"

namespace {

member_table stored_only(std::initializer_list<std::string_view> names) {
  member_table table;
  for (const std::string_view name : names) hold_stored_name(table, name);
  return table;
}

struct lookup_case {
  std::string_view name;
  name_use use;
  int status;
  std::vector<std::uint64_t> members;
};

void expect_lookups(const member_table& table, std::span<const lookup_case> cases) {
  for (const lookup_case& c : cases) {
    const name_lookup found = look_up_name(table, c.name, c.use);
    EXPECT_EQ(found.status, c.status) << '"' << c.name << "\" as use " << static_cast<int>(c.use);
    EXPECT_EQ(found.members, c.members) << '"' << c.name << "\" as use " << static_cast<int>(c.use);
  }
}

TEST(name_lookup, applies_the_rule_and_the_clashes_only_to_names_no_member_holds) {
  const member_table table = stored_only({"a/", "a/b", "f", "g/h", "./odd", "dup", "dup", "e/"});
  const lookup_case cases[] = {
      {"f", name_use::add_file, status::success, {2}},  // replaced
      {"new", name_use::add_file, status::success, {}},
      {"./odd", name_use::add_file, status::success, {4}},  // there already: no rule applies
      {"./new", name_use::add_file, status::usage, {}},
      {"../x", name_use::add_file, status::usage, {}},
      {"a", name_use::add_file, status::conflict, {}},    // its folder entry is there
      {"g", name_use::add_file, status::conflict, {}},    // members lie under it
      {"f/x", name_use::add_file, status::conflict, {}},  // a file holds its folder's path
      {"f/x/y", name_use::add_file, status::conflict, {}},
      {"ff", name_use::add_file, status::success, {}},
      {"dup", name_use::add_file, status::success, {5, 6}},
      {"f/", name_use::add_folder, status::conflict, {}},
      {"f/sub/", name_use::add_folder, status::conflict, {}},
      {"g/", name_use::add_folder, status::success, {}},  // the entry of a folder with members
      {"a/", name_use::add_folder, status::success, {0}},
      {"../up/", name_use::add_folder, status::usage, {}},
      {"dup", name_use::remove_file, status::success, {5, 6}},
      {"absent", name_use::remove_file, status::nothing_to_do, {}},
      {"./absent", name_use::remove_file, status::usage, {}},
      {"./odd", name_use::remove_file, status::success, {4}},
      {"e/", name_use::remove_folder, status::success, {7}},
      {"a/", name_use::remove_folder, status::conflict, {}},  // a/b lies under it
      {"g/", name_use::remove_folder, status::conflict, {}},  // no entry, but g/h lies under it
      {"absent/", name_use::remove_folder, status::nothing_to_do, {}},
      {"a/./b/", name_use::remove_folder, status::usage, {}},
  };
  expect_lookups(table, cases);
}

TEST(name_lookup, finds_a_member_by_its_listed_name_before_its_stored_one) {
  // unzip lists the stored \x81ber (code page 437) as Latin-1 \xfcber, and
  // shows the TAB of a\tb as ^I.
  member_table table =
      stored_only({"\x81"
                   "ber",
                   "a\tb", "a^Ib", "plain"});
  table.shown = std::vector<std::string>{
      "\xfc"
      "ber",
      "a^Ib", "a^Ib", "plain"};
  EXPECT_TRUE(needs_unzip_names(table.stored, {.entries = 4, .overrides = {}}));
  EXPECT_TRUE(needs_unzip_names(table.stored, {.entries = 4, .overrides = {{0, "\u00fcber"}}}))
      << "a\\tb stays unzip's";
  EXPECT_FALSE(needs_unzip_names({"\x81"
                                  "ber",
                                  "plain"},
                                 {.entries = 2, .overrides = {{0, "\u00fcber"}}}));
  EXPECT_FALSE(needs_unzip_names({"plain", "a b/[1]"}, {.entries = 2, .overrides = {}}));
  const lookup_case cases[] = {
      {"\xfc"
       "ber",
       name_use::remove_file,
       status::success,
       {0}},
      {"\x81"
       "ber",
       name_use::remove_file,
       status::success,
       {0}},  // stored, and listed by none
      {"plain", name_use::add_file, status::success, {3}},
      {"a^Ib", name_use::remove_file, status::success, {2}},  // the literal one first
      {"a\tb", name_use::remove_file, status::success, {1}},
  };
  expect_lookups(table, cases);
  table.stored.erase(table.stored.begin() + 2);
  table.shown->erase(table.shown->begin() + 2);
  EXPECT_EQ(members_named(table, "a^Ib"), std::vector<std::uint64_t>{1}) << "the TAB one, where no other holds it";
  EXPECT_FALSE(has_members_under(table, "\xfc/"));
  table.shown->back() = "d\xfc/x";
  EXPECT_TRUE(has_members_under(table, "d\xfc/"));
  EXPECT_TRUE(makes_file_and_folder(table, "d\xfc"));

  // One member's listed name is another's stored one: the name reaches the
  // member listed under it, and the other by its stored name no longer.
  member_table crossed =
      stored_only({"\x81"
                   "ber",
                   "\xfc"
                   "ber"});
  crossed.shown = std::vector<std::string>{
      "\xfc"
      "ber",
      "\xb3"
      "ber"};
  const lookup_case crossed_cases[] = {
      {"\xfc"
       "ber",
       name_use::remove_file,
       status::success,
       {0}},
      {"\xfc"
       "ber",
       name_use::add_file,
       status::success,
       {0}},
      {"\xb3"
       "ber",
       name_use::remove_file,
       status::success,
       {1}},
  };
  expect_lookups(crossed, crossed_cases);
}

}  // namespace
