// vexa rmdir against the installed unzip: an empty folder entry goes, one
// with members under it stays.
#include <gtest/gtest.h>

#include "write_fixture.hpp"

namespace {

using rmdir = write_fixture;

TEST_F(rmdir, removes_a_folder_entry_only_when_nothing_lies_under_it) {
  // The folders as mkdir_test makes and checks them.
  for (const char* folder : {"docs", "more/", "a/b", "[x]"})
    ASSERT_EQ(vexa_with({"mkdir", "a.zip", folder}).exit_code, 0) << folder;

  ASSERT_EQ(copy_in("docs/f.txt", "f"), 0);
  ASSERT_EQ(copy_in("x/f", "not under [x]"), 0);
  const snapshot holding = snap(archive);
  EXPECT_EQ(vexa_with({"rmdir", "a.zip", "docs"}).exit_code, 1) << "a member lies under it";
  EXPECT_EQ(snap(archive), holding);
  EXPECT_EQ(vexa_with({"rmdir", "a.zip", "a"}).exit_code, 1) << "a/b/ lies under a/, which has no entry";
  EXPECT_EQ(snap(archive), holding);

  EXPECT_EQ(vexa_with({"rm", "a.zip", "docs/f.txt"}).exit_code, 0);
  EXPECT_EQ(vexa_with({"rmdir", "a.zip", "docs/"}).exit_code, 0);
  EXPECT_EQ(vexa_with({"rmdir", "a.zip", "more"}).exit_code, 0);
  EXPECT_EQ(vexa_with({"rmdir", "a.zip", "[x]"}).exit_code, 0) << "x/f is not under [x]/";
  EXPECT_EQ(vexa_with({"rmdir", "a.zip", "absent"}).exit_code, 12);
  EXPECT_EQ(names_in(archive), (std::vector<std::string>{"a/b/", "x/f"}));
}

}  // namespace
