// vexa rm against the installed unzip: exactly the named member goes.
#include <gtest/gtest.h>

#include "write_fixture.hpp"

namespace {

using rm = write_fixture;

TEST_F(rm, removes_exactly_the_named_member) {
  const std::vector<std::string> names{"?",         "a", "b",  "*", "a[1]", "a1", "back\\slash",
                                       "backslash", "-", "-d", "d", "x/a",  "a ", "[ab]"};
  for (const std::string& name : names) ASSERT_EQ(copy_in(name, name), 0) << name;
  const std::string full = read_file(archive);
  for (const char* removed : {"?", "*", "a[1]", "back\\slash", "-", "-d", "a", "[ab]"}) {
    write_file(archive, full);
    EXPECT_EQ(vexa_with({"rm", "a.zip", removed}).exit_code, 0) << removed;
    std::set<std::string> expected(names.begin(), names.end());
    expected.erase(removed);
    EXPECT_EQ(name_set(archive), expected) << removed;
  }
  write_file(archive, full);
  const snapshot before = snap(archive);
  EXPECT_EQ(vexa_with({"rm", "a.zip", "absent"}).exit_code, 12) << "nothing to do, as zip said it";
  EXPECT_EQ(snap(archive), before);
}

TEST_F(rm, removing_the_last_member_leaves_an_empty_archive) {
  ASSERT_EQ(copy_in("only", "only"), 0);
  EXPECT_EQ(vexa_with({"rm", "a.zip", "only"}).exit_code, 0);
  EXPECT_EQ(read_file(archive), empty_zip);
  const run_result listing = vexa_with({"list", "a.zip"});
  EXPECT_EQ(listing.exit_code, 0);
  EXPECT_EQ(listing.out, "");
}

// The listing shows a TAB as ^I: "a^Ib" is the shown name both of the
// member of that very name and of one with a TAB. As copyout reads it, the
// literal one comes first.
TEST_F(rm, a_caret_name_removes_the_literal_member_first) {
  static constexpr const char* script = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('a^Ib', 'literal')
    z.writestr('a\tb', 'tab')
    z.writestr('other', 'other'))";
  ASSERT_EQ(run_program({"python3", "-c", script, archive.string()}).exit_code, 0);
  EXPECT_EQ(copied_out("a^Ib"), "literal");
  EXPECT_EQ(vexa_with({"rm", "a.zip", "a^Ib"}).exit_code, 0);
  EXPECT_EQ(names_in(archive), (std::vector<std::string>{"a\tb", "other"}));
  EXPECT_EQ(copied_out("a^Ib"), "tab");
  EXPECT_EQ(vexa_with({"rm", "a.zip", "a^Ib"}).exit_code, 0);
  EXPECT_EQ(names_in(archive), (std::vector<std::string>{"other"}));
}

}  // namespace
