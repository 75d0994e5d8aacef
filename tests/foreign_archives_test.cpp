// vexa against the installed unzip, on archives that other tools make: jars,
// Windows tools' folders with no mode, names with control characters.
#include <gtest/gtest.h>

#include <set>

#include "real_unzip_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// The system a member is said to be made on, which decides how its attributes are read.
constexpr int ms_dos = 0;
constexpr int unix_system = 3;
// A zip entry's external attributes hold the Unix mode in their upper 16 bits, hence the shift.
constexpr unsigned long unix_file = 0100644ul << 16;
// The low 0x10 is the MS-DOS directory attribute, set beside the Unix folder mode.
constexpr unsigned long unix_folder = (040755ul << 16) | 0x10;

using foreign_archive = real_unzip;

// The trailing slash alone must decide. "META-INF/" and "com/" carry no mode, and "com/example/"
// even carries that of a regular file, yet all three are expected as folders like "real folder/",
// which has a proper folder mode.
TEST_F(foreign_archive, lists_a_folder_for_every_name_ending_in_a_slash) {
  ASSERT_NO_FATAL_FAILURE(make_zipfile_archive(dir / "a.zip", {{"META-INF/", "", ms_dos, 0},
                                       {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n", ms_dos, 0},
                                       {"com/", "", unix_system, 0},
                                       {"com/example/", "", unix_system, unix_file},
                                       {"real folder/", "", unix_system, unix_folder},
                                       {"com/example/App.class", "\xca\xfe\xba\xbe", unix_system, unix_file},
                                       {"no mode.txt", "plain", ms_dos, 0}}));
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto members = parse_listing(r.out);
  const std::map<std::string, bool> expected{{"META-INF/", true},           {"META-INF/MANIFEST.MF", false},
                                             {"com/", true},                {"com/example/", true},
                                             {"real folder/", true},        {"com/example/App.class", false},
                                             {"no mode.txt", false}};
  // With equal counts, finding each expected name below also shows that no other name was listed.
  ASSERT_EQ(members.size(), expected.size()) << r.out;
  for (const auto& [name, directory] : expected) {
    // Ends the test on a missing name, before at() would throw for it.
    ASSERT_TRUE(members.count(name)) << name;
    EXPECT_EQ(members.at(name).directory, directory) << name;
    EXPECT_EQ(members.at(name).date, "Feb 26 2023") << name;
  }
}

// Every member line of `archive` as its name, and whether it is a folder.
std::vector<std::pair<std::string, bool>> listed_in_order(const std::string& out) {
  // A vector keeps the order and any repeated name, so its size can be compared with a count of
  // lines.
  std::vector<std::pair<std::string, bool>> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t lf = out.find('\n', at);
    const std::string line = out.substr(at, lf - at);
    at = lf + 1;
    // The name starts after the fixed fields and the date and time.
    std::size_t name_at = 0;
    // Each step goes from the start of one field to the start of the next, over any run of
    // padding. After nine steps name_at is at the tenth field, and everything from there on is the
    // name, inner spaces included.
    for (int fields = 0; fields < 9 && name_at != std::string::npos; ++fields) {
      name_at = line.find_first_not_of(' ', line.find(' ', name_at));
    }
    lines.emplace_back(line.substr(name_at), line.starts_with('d'));
  }
  return lines;
}

TEST_F(foreign_archive, lists_the_folders_of_a_jar_made_by_jar) {
  if (std::system("command -v jar >/dev/null 2>&1") != 0) GTEST_SKIP() << "no jar on this machine";
  fs::create_directories(dir / "tree/com/example");
  write_file(dir / "tree/com/example/A.txt", "a");
  // Run inside the tree, so that the member names begin with "com/".
  const run_result made = run_program({"jar", "cf", (dir / "t.jar").string(), "com"}, in(dir / "tree"));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto members = parse_listing(vexa({"list", "t.jar"}).out);
  // META-INF/ is not in the tree: jar adds it by itself.
  for (const char* folder : {"META-INF/", "com/", "com/example/"}) {
    ASSERT_TRUE(members.count(folder)) << folder;
    EXPECT_TRUE(members.at(folder).directory) << folder;
  }
  EXPECT_FALSE(members.at("com/example/A.txt").directory);
}

TEST_F(foreign_archive, lists_the_folders_of_the_jars_on_this_machine) {
  std::vector<fs::path> jars;
  for (const char* folder : {"/usr/share/java", "/usr/share/maven/lib"}) {
    // With an error code, a folder that does not exist gives an empty iteration instead of an
    // exception.
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing))
      if (entry.path().extension() == ".jar" && !entry.is_symlink() && jars.size() < 40) jars.push_back(entry.path());
  }
  if (jars.empty()) GTEST_SKIP() << "no jars on this machine";
  std::size_t folders = 0;
  for (const fs::path& jar : jars) {
    const run_result r = vexa({"list", jar.string()});
    EXPECT_EQ(r.exit_code, 0) << jar;
    // unzip's own listing with one name per line is the reference: its line feeds are counted and
    // must match vexa's member lines, so a dropped or doubled line shows.
    const run_result names = run_program({"unzip", "-Z", "-1", jar.string()});
    std::size_t expected_lines = 0;
    for (char c : names.out) expected_lines += c == '\n';
    const auto lines = listed_in_order(r.out);
    EXPECT_EQ(lines.size(), expected_lines) << jar;
    for (const auto& [name, directory] : lines) {
      EXPECT_EQ(directory, name.ends_with('/')) << jar << ": " << name;
      folders += directory;
    }
  }
  // Without this the test would pass on jars that hold no folder entry and so prove nothing about
  // them.
  EXPECT_GT(folders, 0u);
}

// Each member is copied out by the name the listing shows, not by its stored name. Control
// characters are listed in caret form, but DEL and UTF-8 bytes come as they are, and names with
// real carets must work too.
TEST_F(foreign_archive, copies_out_every_listed_name_even_in_caret_notation) {
  struct named {
    std::string name;
    std::string listed;
  };
  const std::vector<named> names{{"tab\there", "tab^Ihere"},         {"line\nfeed", "line^Jfeed"},
                                 {"esc\x1b[1m.txt", "esc^[[1m.txt"}, {"del\x7f", "del\x7f"},
                                 {"soh\x01", "soh^A"},               {"us\x1f.txt", "us^_.txt"},
                                 {"literal^Ihere", "literal^Ihere"}, {"caret^ alone^", "caret^ alone^"},
                                 {"h\xc3\xa9llo.txt", "h\xc3\xa9llo.txt"}};
  std::vector<stored_member> members;
  // The content carries the member's index, so a copy taken from the wrong member is noticed.
  for (std::size_t i = 0; i < names.size(); ++i)
    members.push_back({names[i].name, "member " + std::to_string(i), unix_system, unix_file});
  ASSERT_NO_FATAL_FAILURE(make_zipfile_archive(dir / "a.zip", members));

  const run_result r = vexa({"list", "a.zip"});
  ASSERT_EQ(r.exit_code, 0);
  const auto listing = parse_listing(r.out);
  // The listing is looked up by name, so an equal size also means that no two members were shown
  // under the same one.
  ASSERT_EQ(listing.size(), names.size()) << r.out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(listing.count(names[i].listed)) << names[i].listed;
    // Earlier content in the file, so that a copyout that writes nothing cannot pass on the
    // previous round's bytes.
    write_file(dir / "out", "earlier");
    EXPECT_EQ(vexa({"copyout", "a.zip", names[i].listed, "out"}).exit_code, 0) << names[i].listed;
    EXPECT_EQ(read_file(dir / "out"), "member " + std::to_string(i)) << names[i].listed;
  }
  // ^X is a valid pair, but neither the literal name nor the decoded one is in the archive:
  // unzip's status for no match, 11, comes back and dest is left empty.
  EXPECT_EQ(vexa({"copyout", "a.zip", "tab^Xhere", "out"}).exit_code, 11);
  EXPECT_EQ(read_file(dir / "out"), "");
}

// Both members are listed as "a^Ib", so that name is ambiguous. The literal one wins and the
// decoded form is not added to it; the tab member is still reached by its real name.
TEST_F(foreign_archive, takes_a_literal_caret_name_before_its_decoded_twin) {
  ASSERT_NO_FATAL_FAILURE(make_zipfile_archive(
      dir / "a.zip", {{"a^Ib", "literal", unix_system, unix_file}, {"a\tb", "tab", unix_system, unix_file}}));
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.out.find("a\tb"), std::string::npos) << "the listing keeps the caret form";
  EXPECT_EQ(vexa({"copyout", "a.zip", "a^Ib", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "literal") << "one member's bytes, the literal name's";
  EXPECT_EQ(vexa({"copyout", "a.zip", "a\tb", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "tab");
}

}  // namespace
