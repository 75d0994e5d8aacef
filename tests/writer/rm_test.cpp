// vexa rm against the installed unzip: exactly the named member goes.
#include <gtest/gtest.h>

#include "write_fixture.hpp"

namespace {

using rm = write_fixture;

// The names come in sets that a pattern, an escape or an option would confuse: a[1] read as a
// pattern matches a1, and back\slash with its backslash dropped is backslash.
TEST_F(rm, removes_exactly_the_named_member) {
  const std::vector<std::string> names{"?",         "a", "b",  "*", "a[1]", "a1", "back\\slash",
                                       "backslash", "-", "-d", "d", "x/a",  "a ", "[ab]"};
  for (const std::string& name : names) ASSERT_EQ(copy_in(name, name), 0) << name;
  const std::string full = read_file(archive);
  for (const char* removed : {"?", "*", "a[1]", "back\\slash", "-", "-d", "a", "[ab]"}) {
    // Each round starts from all 14 members again, so 13 must remain, and comparing whole sets
    // shows a member wrongly removed as well as one wrongly kept.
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

// The archive file stays, as an empty archive that can still be listed, rather than being deleted
// with its last member.
TEST_F(rm, removing_the_last_member_leaves_an_empty_archive) {
  ASSERT_EQ(copy_in("only", "only"), 0);
  EXPECT_EQ(vexa_with({"rm", "a.zip", "only"}).exit_code, 0);
  EXPECT_EQ(read_file(archive), empty_zip);
  const run_result listing = vexa_with({"list", "a.zip"});
  EXPECT_EQ(listing.exit_code, 0);
  EXPECT_EQ(listing.out, "");
}

}  // namespace
