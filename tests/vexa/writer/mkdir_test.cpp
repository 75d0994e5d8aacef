// vexa mkdir against the installed unzip: folder entries, listed as folders.
#include <gtest/gtest.h>

#include "write_fixture.hpp"

namespace {

using mkdir = write_fixture;

// Adds folders one at a time to the same archive and reads the stored names back: they stand in
// the order added, each ends in one slash, and a/b brings no separate a/ entry.
TEST_F(mkdir, makes_folder_entries_given_with_or_without_their_slash) {
  EXPECT_EQ(vexa_with({"mkdir", "a.zip", "docs"}).exit_code, 0);
  EXPECT_EQ(vexa_with({"mkdir", "a.zip", "more/"}).exit_code, 0);
  EXPECT_EQ(vexa_with({"mkdir", "a.zip", "a/b"}).exit_code, 0);
  EXPECT_EQ(vexa_with({"mkdir", "a.zip", "[x]"}).exit_code, 0);
  EXPECT_EQ(names_in(archive), (std::vector<std::string>{"docs/", "more/", "a/b/", "[x]/"}));
  for (const auto& [name, member] : parse_listing(vexa_with({"list", "a.zip"}).out))
    EXPECT_TRUE(member.directory) << name;
}

}  // namespace
