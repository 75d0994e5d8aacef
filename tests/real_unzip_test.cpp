// vexa against the installed unzip, on archives that zip makes here.
#include <gtest/gtest.h>

#include <set>

#include "real_unzip_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// The tests put archives into a temporary folder, run vexa on them there, and check the exit
// status, the two output streams and the bytes copied out. Listings go through parse_listing,
// which gives a map keyed by name; copied members are read back with read_file. Names that look
// like patterns have neighbours they would match, so that a wrong match shows as a wrong member or
// wrong bytes. long_name has 1164 characters, though no component of it is longer than 200.
const std::string long_name = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c') + "/" +
                              std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(150, 'f') +
                              " last.txt";

TEST_F(real_unzip, lists_every_member_whole_with_size_and_todays_date) {
  // Taken before the archive is made and compared with a second reading after the listing, so a
  // run across midnight accepts either date. On other runs the set holds one date.
  const std::time_t before = std::time(nullptr);
  // The folders above long_name are made on disk but not named to zip, so they are no members and
  // the expected count stays at ten.
  make_archive(dir / "a.zip", {{"docs/", ""},
                               {"docs/sub dir/", ""},
                               {"docs/sub dir/my notes.txt", "hello\n"},
                               {"a[1].txt", "bracket"},
                               {"what?.txt", "question"},
                               {"st*r.txt", "star"},
                               {"-x", "dash"},
                               {"back\\slash.txt", "backslash"},
                               {"two  blanks .txt", "blanks"},
                               {long_name, std::string(5000, 'z')}});
  const run_result r = vexa({"list", "a.zip"});
  const std::set<std::string> today{local_date(before), local_date(std::time(nullptr))};
  EXPECT_EQ(r.exit_code, 0) << r.err;

  const auto members = parse_listing(r.out);
  const std::map<std::string, std::pair<bool, std::string>> expected{
      {"docs/", {true, "0"}},      {"docs/sub dir/", {true, "0"}},    {"docs/sub dir/my notes.txt", {false, "6"}},
      {"a[1].txt", {false, "7"}},  {"what?.txt", {false, "8"}},       {"st*r.txt", {false, "4"}},
      {"-x", {false, "4"}},        {"back\\slash.txt", {false, "9"}}, {"two  blanks .txt", {false, "6"}},
      {long_name, {false, "5000"}}};
  // The loop below finds missing names only; this count catches extra ones.
  EXPECT_EQ(members.size(), expected.size()) << r.out.substr(0, 2000);
  for (const auto& [name, kind_size] : expected) {
    const auto found = members.find(name);
    // An assertion that ends the test, because the next lines dereference the iterator.
    ASSERT_NE(found, members.end()) << name.substr(0, 80);
    EXPECT_EQ(found->second.directory, kind_size.first) << name;
    EXPECT_EQ(found->second.size, kind_size.second) << name;
    EXPECT_TRUE(today.count(found->second.date)) << found->second.date;
  }
}

TEST_F(real_unzip, lists_exactly_the_archive_named_by_a_pattern_path) {
  // Read as a pattern, x[1].zip would match x1.zip, so wrong.txt in its listing means that the
  // path was taken for a pattern.
  make_archive(dir / "x1.zip", {{"wrong.txt", "x1"}});
  make_archive(dir / "x[1].zip", {{"right.txt", "x[1]"}});
  // make_archive hands zip an absolute path, so the leading dash is first met on vexa's own
  // command line.
  make_archive(dir / "-dash.zip", {{"dash.txt", "-"}});
  make_archive(dir / "my archive.zip", {{"blank.txt", " "}});
  const std::pair<const char*, const char*> cases[] = {
      {"x[1].zip", "right.txt"}, {"x?.zip", "wrong.txt"}, {"-dash.zip", "dash.txt"}, {"my archive.zip", "blank.txt"}};
  // A byte copy of x1.zip, which is why wrong.txt is the right answer for x?.zip.
  write_file(dir / "x?.zip", read_file(dir / "x1.zip"));
  for (auto [archive, member] : cases) {
    const run_result r = vexa({"list", archive});
    EXPECT_EQ(r.exit_code, 0) << archive << r.err;
    const auto members = parse_listing(r.out);
    EXPECT_EQ(members.size(), 1u) << archive;
    EXPECT_TRUE(members.count(member)) << archive << ": " << r.out;
  }
}

TEST_F(real_unzip, reports_empty_damaged_and_missing_archives) {
  // An end-of-central-directory record alone: the four-byte signature and 18 zero bytes, which
  // give zero entries and no comment. The explicit count is needed for the zeros.
  write_file(dir / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  write_file(dir / "damaged.zip", "this is not a zip archive, or is it one disk of a multi-part archive?\n");
  const std::pair<const char*, int> cases[] = {{"empty.zip", 0}, {"damaged.zip", 9}, {"missing.zip", 9}};
  for (auto [archive, status] : cases) {
    const run_result r = vexa({"list", archive});
    EXPECT_EQ(r.exit_code, status) << archive;
    EXPECT_EQ(r.out, "") << archive << ": unzip's messages are not members";
    // The other two archives do give words on standard error, which the checks after the loop look
    // for.
    if (status == 0) {
      EXPECT_EQ(r.err, "") << archive;
    }
  }
  // unzip writes these words to its standard output; they reach ours.
  EXPECT_NE(vexa({"list", "damaged.zip"}).err.find("End-of-central-directory signature not found"), std::string::npos);
  EXPECT_NE(vexa({"list", "missing.zip"}).err.find("cannot find or open missing.zip"), std::string::npos);
}

TEST_F(real_unzip, passes_unzips_warning_on_and_lists_the_members_as_ever) {
  make_archive(dir / "inner.zip", {{"a.txt", "hello\n"}, {"b/", ""}});
  // The listing of the unchanged archive is the yardstick for the one with bytes put in front.
  const run_result plain = vexa({"list", "inner.zip"});
  EXPECT_EQ(plain.err, "") << "a good archive gives no words";
  // Four bytes before the first member, as a jmod has.
  write_file(dir / "lead.zip", std::string("JM\x01\x00", 4) + read_file(dir / "inner.zip"));
  // The offsets stored in the archive now fall four bytes short, which unzip notices and reports.
  // The warning may change neither the status nor the listing.
  const run_result r = vexa({"list", "lead.zip"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_NE(r.err.find("4 extra bytes at beginning or within zipfile"), std::string::npos) << r.err;
}

TEST_F(real_unzip, copies_out_a_binary_member_byte_for_byte) {
  std::string binary;
  // 31 and 251 share no factor, so each run of 251 bytes holds every value from 0 to 250 once,
  // with NUL, CR, LF and bytes above 127 among them. A text conversion or a stop at NUL would
  // show.
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>(i * 31 % 251);
  binary += "\r\n\r\rlone\n\0\0end";
  make_archive(dir / "a.zip", {{"bin/data.bin", binary}, {"short.txt", "s"}});
  // Longer than the member, so that bytes left over from the old file would make the comparison
  // fail.
  write_file(dir / "dest", std::string(200000, 'o'));
  const run_result r = vexa({"copyout", "a.zip", "bin/data.bin", "dest"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Compared inside EXPECT_TRUE, so that a failure does not print some 70000 bytes twice.
  EXPECT_TRUE(read_file(dir / "dest") == binary) << "an existing longer DEST is truncated first";
}

TEST_F(real_unzip, round_trips_every_listed_member_exactly) {
  // Each name with pattern characters has a neighbour that it would match unescaped: a[1].txt and
  // a1.txt, what?.txt and whatX.txt, [ab].txt and a.txt. Their contents differ, so a copy of the
  // neighbour, or of both, fails.
  const std::vector<std::pair<std::string, std::string>> members{{"docs/", ""},
                                                                 {"docs/sub dir/my notes.txt", "notes"},
                                                                 {"a[1].txt", "a[1]"},
                                                                 {"a1.txt", "a1"},
                                                                 {"what?.txt", "what?"},
                                                                 {"whatX.txt", "whatX"},
                                                                 {"st*r.txt", "st*r"},
                                                                 {"star.txt", "star"},
                                                                 {"-x", "-x"},
                                                                 {"back\\slash.txt", "back\\slash"},
                                                                 {"backslash.txt", "no"},
                                                                 {"[ab].txt", "[ab]"},
                                                                 {"a.txt", "a"},
                                                                 {" lead and trail ", "blanks"},
                                                                 {"'quoted' \"too\"", "quotes"}};
  make_archive(dir / "a.zip", members);
  const auto listing = parse_listing(vexa({"list", "a.zip"}).out);
  std::map<std::string, std::string> expected(members.begin(), members.end());
  // The listing cannot carry a leading blank: unzip's columns are blank-separated.
  expected.erase(" lead and trail ");
  // Every round writes to the same file, so each copy must replace the one before. In map order
  // docs/ follows backslash.txt, whose "no" must give way to nothing.
  for (const auto& [name, bytes] : expected) {
    ASSERT_TRUE(listing.count(name)) << name;
    const fs::path dest = dir / "out";
    const run_result r = vexa({"copyout", "a.zip", name, "out"});
    EXPECT_EQ(r.exit_code, 0) << name;
    EXPECT_EQ(read_file(dest), bytes) << name;
  }
  // Only the listing loses the leading blank; given in full, the name still finds its member.
  EXPECT_EQ(vexa({"copyout", "a.zip", " lead and trail ", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "blanks");
}

TEST_F(real_unzip, copies_out_from_a_pattern_path_and_reports_what_is_missing) {
  make_archive(dir / "x1.zip", {{"m.txt", "wrong"}});
  make_archive(dir / "x[1].zip", {{"m.txt", "right"}, {"dir/", ""}});
  EXPECT_EQ(vexa({"copyout", "x[1].zip", "m.txt", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "right");

  // Old contents show that DEST is emptied even when no member is found to fill it.
  write_file(dir / "out", "old");
  const run_result missing = vexa({"copyout", "x[1].zip", "absent.txt", "out"});
  // unzip's own status for no matching files, handed on unchanged.
  EXPECT_EQ(missing.exit_code, 11);
  EXPECT_EQ(missing.err, "") << "unzip's messages go to the null device";
  EXPECT_EQ(read_file(dir / "out"), "");

  // A folder entry has no bytes, so copying it succeeds and leaves DEST empty.
  write_file(dir / "out", "old");
  EXPECT_EQ(vexa({"copyout", "x[1].zip", "dir/", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "");
}

}  // namespace
