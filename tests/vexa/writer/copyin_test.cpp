// vexa copyin against the installed unzip: names stored byte for byte,
// time and bytes from SOURCE, a member of the same name replaced.
#include <gtest/gtest.h>

#include "write_fixture.hpp"

namespace {

namespace fs = std::filesystem;

using copyin = write_fixture;

// Brackets form a pattern to unzip: taken as one, [draft] stands for a single letter out of d, r,
// a, f and t, and the member would not be found under its own name.
TEST_F(copyin, round_trips_a_name_with_blanks_and_brackets) {
  const std::string name = "docs/my notes [draft] (1).txt";
  // The CRLF and the random bytes would show any text conversion on the way in or out. The listing
  // must give 3006: 3000 random bytes and the 6 after them.
  const std::string bytes = random_bytes(3000) + "\r\nend\n";
  ASSERT_EQ(copy_in(name, bytes), 0);
  const auto listed = parse_listing(vexa_with({"list", "a.zip"}).out);
  ASSERT_TRUE(listed.count(name)) << "list shows it";
  EXPECT_EQ(listed.at(name).size, std::to_string(bytes.size()));
  EXPECT_FALSE(listed.at(name).directory);
  EXPECT_EQ(copied_out(name), bytes);
  EXPECT_EQ(vexa_with({"rm", "a.zip", name}).exit_code, 0);
  EXPECT_EQ(vexa_with({"list", "a.zip"}).out, "");
}

TEST_F(copyin, stores_every_name_byte_for_byte_with_the_sources_time) {
  // Taken as patterns, "?" would also match "-", "*" would match every name, and "[ab]" would
  // match a or b but not itself. "-", "-d" and "--" could pass for options.
  const std::vector<std::string> names{"a b[1].txt",
                                       "?",
                                       "*",
                                       "[ab]",
                                       "-",
                                       "-d",
                                       "--",
                                       "back\\slash",
                                       "tab\there",
                                       "line\nfeed",
                                       "a\x01z",
                                       "del\x7f",
                                       " lead",
                                       "trail ",
                                       "dir/sub/deep name.txt",
                                       "h\xc3\xa9llo.txt",
                                       "'q' \"q\" $x `y` ;|&"};
  // Each member's bytes hold its own name, so a copyout that reached the wrong member cannot pass.
  for (const std::string& name : names) ASSERT_EQ(copy_in(name, "bytes of " + name), 0) << name;
  EXPECT_EQ(name_set(archive), std::set<std::string>(names.begin(), names.end()));
  for (const std::string& name : names) EXPECT_EQ(copied_out(name), "bytes of " + name) << name;

  // Every name as the listing shows it copies out one member, each once;
  // only the leading blank of " lead" is lost to the listing.
  std::set<std::string> copied;
  // Since the copies go into a set, two listed names that led to the same member would leave it
  // one short of the 16 expected.
  for (const auto& [listed, member] : parse_listing(vexa_with({"list", "a.zip"}).out)) {
    if (listed != "lead") copied.insert(copied_out(listed));
  }
  std::set<std::string> expected;
  for (const std::string& name : names) expected.insert("bytes of " + name);
  // Two blanks: one ends the prefix "bytes of ", the other begins the name.
  expected.erase("bytes of  lead");
  EXPECT_EQ(copied, expected);

  write_file(dir / "dated", "dated");
  // A date long past, so that the moment of the copyin cannot pass for the source's time.
  ASSERT_EQ(run_program({"touch", "-d", "2001-02-03 04:05", (dir / "dated").string()}).exit_code, 0);
  ASSERT_EQ(vexa_with({"copyin", "a.zip", "dated.txt", "dated"}).exit_code, 0);
  EXPECT_EQ(parse_listing(vexa_with({"list", "a.zip"}).out).at("dated.txt").date, "Feb 03 2001");
}

TEST_F(copyin, replaces_a_member_of_the_same_name) {
  ASSERT_EQ(copy_in("m.txt", "first"), 0);
  ASSERT_EQ(copy_in("other", "other"), 0);
  // Longer than what it replaces, 14 bytes against 5, so it cannot fit in the old member's space.
  // The new m.txt must still be listed once, and before "other".
  ASSERT_EQ(copy_in("m.txt", "second, longer"), 0);
  EXPECT_EQ(names_in(archive), (std::vector<std::string>{"m.txt", "other"}));
  EXPECT_EQ(copied_out("m.txt"), "second, longer");
}

// unzip lists and extracts a stored name of 4,095 bytes whole and cuts a
// longer one, which no command would reach by its name again: copyin and
// mkdir take the one, a file's name or a folder's entry with its '/', and
// refuse the others with 255, the archive as it was.
TEST_F(copyin, takes_only_names_that_unzip_shows_whole) {
  const std::pair<std::size_t, bool> lengths[] = {{4095, true}, {4096, false}, {5000, false}};
  for (const auto& [length, taken] : lengths) {
    const std::string file = "dir/" + std::string(length - 4, 'f');
    const std::string folder = std::string(length - 1, 'd');  // its entry one byte longer
    const snapshot before = snap(archive);
    EXPECT_EQ(copy_in(file, "bytes of a long name"), taken ? 0 : 255) << length;
    EXPECT_EQ(vexa_with({"mkdir", "a.zip", folder}).exit_code, taken ? 0 : 255) << length;
    if (!taken) {
      EXPECT_EQ(snap(archive), before) << length;
      continue;
    }
    const auto listed = parse_listing(vexa_with({"list", "a.zip"}).out);
    EXPECT_TRUE(listed.count(file)) << length;
    EXPECT_TRUE(listed.count(folder + "/")) << length;
    EXPECT_EQ(copied_out(file), "bytes of a long name") << length;
    EXPECT_EQ(vexa_with({"rm", "a.zip", file}).exit_code, 0) << length;
    EXPECT_EQ(vexa_with({"rmdir", "a.zip", folder}).exit_code, 0) << length;
    EXPECT_EQ(names_in(archive), std::vector<std::string>{}) << length;
  }
}

}  // namespace
