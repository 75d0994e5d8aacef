// The writing commands on archives that other tools made, as users have
// them: every member named as the listing shows it is removed or replaced
// exactly, and every other member stays as it was, byte for byte.
#include <gtest/gtest.h>

#include <sstream>

#include "vexa/names/name_rules.hpp"
#include "write_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Names as the tools are given them: a file tree for the tools that read
// one, the same names for Python's zipfile.
const std::vector<std::string> file_names{
    "caf\xc3\xa9.txt",
    "\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.txt",
    "a\tb",
    "a[1]",
    "-x",
    "keep.txt"};
// One folder stays without a member and the other is the parent of a file in file_names, so the
// folder test meets both the removable and the refused case. The trailing slash is what makes
// zipfile_script write an entry without data.
const std::vector<std::string> folder_names{"empty/", "\xd0\xbf\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/"};

// A DOS code page's names, unflagged, as Windows' own compressed folders
// write them: CP437 0x91 (æ), 0x82 (é), 0x81 (ü), and 0x80 to 0xFF.
constexpr const char* code_page_script = R"(import struct, sys, zlib
names = [b'\x91x.txt', b'caf\x82.txt', b'd\x81r/', b'd\x81r/f.txt', bytes(range(0x80, 0x100)) + b'.bin', b'plain.txt']
out, directory = b'', b''
for name in names:
    data = b'' if name.endswith(b'/') else b'bytes of ' + name
    crc = zlib.crc32(data)
    local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0x7a00, 0x565a, crc, len(data), len(data), len(name), 0)
    directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0x7a00, 0x565a, crc, len(data), len(data),
                             len(name), 0, 0, 0, 0, 0x10 if name.endswith(b'/') else 0x20, len(out)) + name
    out += local + name + data
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(names), len(names), len(directory), len(out), 0)
open(sys.argv[1], 'wb').write(out + directory + end))";

// A name ending in a slash gets empty data, any other gets "bytes of " and the name. The comment
// is set before the with block closes the archive, since closing writes the end record that holds
// it.
constexpr const char* zipfile_script = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name in sys.argv[2:]:
        z.writestr(name, '' if name.endswith('/') else 'bytes of ' + name)
    z.comment = b'the comment')";

// A row of the table of archive makers. An empty argv means that make() builds the command itself,
// from one of the Python scripts above.
struct tool {
  std::string name;
  std::string program;  // on PATH, or the test skips
  // Makes the archive $1 from the tree in the working folder.
  std::vector<std::string> argv;
};

// ARCHIVE stands for the output path, which is known only once the fixture has its folder. The
// last two names are also compared in make() to choose a script, so renaming one here without
// changing it there leaves an empty command.
const std::vector<tool> tools{
    {"7-Zip", "7z", {"7z", "a", "-tzip", "-bd", "-bso0", "ARCHIVE", "."}},
    {"bsdtar", "bsdtar", {"bsdtar", "--format", "zip", "-cf", "ARCHIVE", "."}},
    {"jar", "jar", {"jar", "cfM", "ARCHIVE", "."}},
    {"Info-ZIP zip", "zip", {"zip", "-qr", "ARCHIVE", "."}},
    {"zipfile", "python3", {}},
    {"DOS code page", "python3", {}},
};

void PrintTo(const tool& t, std::ostream* os) { *os << t.name; }

// The program's name goes in as $0 and is expanded inside quotes, so the shell never parses it as
// part of the command text.
bool on_path(const std::string& program) {
  return run_program({"sh", "-c", "command -v \"$0\" >/dev/null", program}).exit_code == 0;
}

class other_tools : public write_fixture, public testing::WithParamInterface<tool> {
 protected:
  // GTEST_SKIP returns from here, so a missing tool leaves made unset and no test body runs. A
  // fatal failure inside make() returns only from make(), but googletest then skips the body as
  // well.
  void SetUp() override {
    if (!on_path(GetParam().program)) GTEST_SKIP() << GetParam().program << " is not installed";
    made = dir / "made.zip";
    make(GetParam());
  }

  void make(const tool& t) {
    // The tree is a sibling of made.zip, not its parent, so a tool that packs "." cannot pick up
    // its own output.
    const fs::path tree = dir / "tree";
    fs::create_directories(tree);
    // Folders come before files because one of the files lies in a folder of this list.
    for (const std::string& folder : folder_names) fs::create_directories(tree / folder);
    for (const std::string& file : file_names) write_file(tree / file, "bytes of " + file);
    std::vector<std::string> argv = t.argv;
    if (t.name == "zipfile") {
      // ./x and ../x can come only from a script, as no walk of a tree yields ../x. They check
      // that a name refused for a new member can still be removed or replaced where an archive
      // already holds it.
      argv = {"python3", "-c", zipfile_script, made.string(), "./x", "../x"};
      argv.insert(argv.end(), file_names.begin(), file_names.end());
      argv.insert(argv.end(), folder_names.begin(), folder_names.end());
    } else if (t.name == "DOS code page") {
      argv = {"python3", "-c", code_page_script, made.string()};
    }
    for (std::string& arg : argv) {
      if (arg == "ARCHIVE") arg = made.string();
    }
    // The commands pack ".", so they have to run inside the tree. The UTF-8 locale lets them read
    // the non-ASCII file names as characters.
    run_options options = in(tree);
    options.environment = {"LC_ALL=C.UTF-8"};
    const run_result r = run_program(argv, options);
    ASSERT_EQ(r.exit_code, 0) << t.name << ": " << r.out << r.err;
  }

  // The listing of `zip`, name by name in its order, as a file manager sees it.
  std::vector<std::pair<std::string, bool>> shown_names_of(const fs::path& zip) {
    const run_result r = vexa_with({"list", zip.string()});
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::pair<std::string, bool>> names;
    std::istringstream stream(r.out);
    for (std::string line; std::getline(stream, line);) {
      // Parsing one line at a time keeps the order of the listing and gives a name listed twice
      // two pairs. A line that does not parse to one member is dropped, which the size check in
      // the rm test would show.
      const auto members = parse_listing(line + "\n");
      if (members.size() == 1) names.emplace_back(members.begin()->first, members.begin()->second.directory);
    }
    return names;
  }

  void expect_tested_whole(const fs::path& zip, const std::string& what) {
    const run_result r = run_program({"unzip", "-tqq", zip.string()}, clean_options());
    EXPECT_EQ(r.exit_code, 0) << what << ": " << r.out << r.err;
  }

  // A fresh copy of the archive the tool made.
  fs::path copy() {
    // Tests call this once a round, so the archive of the round before has to be overwritten. The
    // made archive itself is never written to.
    fs::copy_file(made, archive, fs::copy_options::overwrite_existing);
    return archive;
  }

  fs::path made;
};

TEST_P(other_tools, rm_removes_exactly_the_member_listed) {
  const std::vector<std::string> before = stored_members(made);
  const auto listed = shown_names_of(made);
  // The loop uses one index for both the listing and the stored members, which is right only if
  // they are equally long.
  ASSERT_EQ(listed.size(), before.size()) << "one line a member";
  for (std::size_t at = 0; at < listed.size(); ++at) {
    const auto& [name, directory] = listed[at];
    if (directory) continue;
    copy();
    ASSERT_EQ(vexa_with({"rm", "a.zip", name}).exit_code, 0) << name;
    std::vector<std::string> expected = before;
    // With six members and at equal to 2, members 0, 1, 3, 4 and 5 must remain, in that order.
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_EQ(stored_members(archive), expected) << name;
    expect_tested_whole(archive, "rm " + name);
  }
}

TEST_P(other_tools, copyin_replaces_the_member_listed_and_leaves_one) {
  const std::vector<std::string> before = stored_members(made);
  const auto listed = shown_names_of(made);
  for (std::size_t at = 0; at < listed.size(); ++at) {
    const auto& [name, directory] = listed[at];
    if (directory) continue;
    copy();
    ASSERT_EQ(copy_in(name, "new bytes of " + name), 0) << name;
    const auto after = shown_names_of(archive);
    // The pairs are compared in order, so a replacement that moved the member to the end would
    // fail here.
    EXPECT_EQ(after, listed) << "the listing is as it was: " << name;
    std::vector<std::string> members = stored_members(archive);
    ASSERT_EQ(members.size(), before.size()) << name;
    EXPECT_NE(members[at], before[at]) << name;
    // Putting the old entry back at this one position lets a single comparison cover all the
    // others. The check before it has already shown that the entry did change.
    members[at] = before[at];
    EXPECT_EQ(members, before) << "every other member as it was: " << name;
    EXPECT_EQ(copied_out(name), "new bytes of " + name);
    expect_tested_whole(archive, "copyin " + name);
  }
}

TEST_P(other_tools, mkdir_and_rmdir_work_on_the_folders_listed) {
  const auto listed = shown_names_of(made);
  for (const auto& [name, directory] : listed) {
    if (!directory) continue;
    const std::string folder = name.substr(0, name.size() - 1);
    bool empty = true;
    // The name still ends in its slash here, so a sibling that merely starts with the same letters
    // does not count as content.
    for (const auto& other : listed) empty = empty && !(other.first.starts_with(name) && other.first != name);
    copy();
    const snapshot before = snap(archive);
    // A folder with members must be refused with exit code 1 and the archive left untouched.
    if (!empty) {
      EXPECT_EQ(vexa_with({"rmdir", "a.zip", folder}).exit_code, 1) << name;
      EXPECT_EQ(snap(archive), before) << name;
    }
    const std::string inner = name + "\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xb0\xd1\x8f";  // новая
    // The naming rule decides which outcome to expect. For empty/ the new folder is listed last,
    // as empty/новая/.
    if (is_folder_name(inner)) {
      ASSERT_EQ(vexa_with({"mkdir", "a.zip", inner}).exit_code, 0) << name;
      auto expected = listed;
      expected.emplace_back(inner + "/", true);
      EXPECT_EQ(shown_names_of(archive), expected) << "a new folder shows as it was given: " << inner;
      // The inner folder has to go before the outer one is removed below, which would otherwise no
      // longer be empty.
      ASSERT_EQ(vexa_with({"rmdir", "a.zip", inner}).exit_code, 0) << inner;
      EXPECT_EQ(stored_members(archive), stored_members(made)) << inner;
    } else {
      // bsdtar's "./x/": a new name takes no "." component, even where an
      // old one has it.
      EXPECT_EQ(vexa_with({"mkdir", "a.zip", inner}).exit_code, 2) << inner;
      EXPECT_EQ(snap(archive), before) << inner;
    }
    if (empty) {
      ASSERT_EQ(vexa_with({"rmdir", "a.zip", folder}).exit_code, 0) << name;
      auto without = listed;
      std::erase(without, std::pair<std::string, bool>{name, true});
      EXPECT_EQ(shown_names_of(archive), without) << name;
    }
    expect_tested_whole(archive, "mkdir and rmdir under " + name);
  }
}

// Some of the names are ones that unzip, given them to extract, would take
// as an option ("-d" wants a folder to follow) or as a pattern that also
// reaches another new member ("n*" the first one, "t?ab" the TAB one, "[1]"
// the member 1) or reaches none ("b\\c" means "bc").
TEST_P(other_tools, a_new_member_shows_exactly_as_it_was_named) {
  const std::vector<std::string> names{"n\xc3\xa9w.txt",
                                       "\xd0\xbd\xd0\xbe\xd0\xb2\xd1\x8b\xd0\xb9/f",
                                       "raw\xff\xfe",
                                       "t\tab",
                                       "t?ab",
                                       "[1]",
                                       "1",
                                       "-d",
                                       "n*",
                                       "b\\c"};
  copy();
  for (const std::string& name : names) ASSERT_EQ(copy_in(name, "bytes of " + name), 0) << name;
  const auto after = shown_names_of(archive);
  for (const std::string& name : names) {
    const std::string shown = name == "t\tab" ? "t^Iab" : name;
    EXPECT_EQ(std::count(after.begin(), after.end(), std::pair<std::string, bool>{shown, false}), 1) << shown;
    EXPECT_EQ(copied_out(shown), "bytes of " + name) << shown;
  }
  expect_tested_whole(archive, "new members");
}

// Every command keeps the members it does not name byte for byte: their
// local headers and data, to the next member, and their central headers
// but for the offset.
TEST_P(other_tools, every_write_keeps_the_other_members_bytes) {
  const auto listed = shown_names_of(made);
  std::vector<std::string> files;
  for (const auto& [name, directory] : listed) {
    if (!directory) files.push_back(name);
  }
  // With two files or more the middle index is at least 1, so the rm of the first file never takes
  // the one replaced later.
  ASSERT_GE(files.size(), 2u);
  const fs::path before = dir / "before.zip";
  // Each step saves the archive as the previous step left it and compares against that, so the
  // steps build on one another and their order matters: rmdir needs the folder that mkdir added.
  // An ASSERT in here leaves only the lambda, and the later steps still run.
  const auto step = [&](const std::vector<std::string>& args, const std::vector<std::string>& added,
                        const std::string& what) {
    fs::copy_file(archive, before, fs::copy_options::overwrite_existing);
    ASSERT_EQ(vexa_with(args).exit_code, 0) << what;
    EXPECT_EQ(kept_bytes_differ(before, archive, added), "") << what;
    expect_tested_whole(archive, what);
  };
  copy();
  write_file(dir / "source", "new bytes");
  step({"copyin", "a.zip", "added.txt", "source"}, {"added.txt"}, "copyin of a new name");
  step({"mkdir", "a.zip", "added folder"}, {"added folder/"}, "mkdir");
  step({"rm", "a.zip", files.front()}, {}, "rm of the first file");
  const std::string middle = files[files.size() / 2];
  const std::vector<std::string> stored = names_in(archive);
  step({"copyin", "a.zip", middle, "source"}, stored, "copyin over " + middle);
  step({"rmdir", "a.zip", "added folder"}, {}, "rmdir");
}

// Test names may hold only letters, digits and underscores, so 7-Zip becomes 7_Zip. Two tools
// whose names differ only in punctuation would clash. The cast is needed because isalnum is
// undefined for negative values.
INSTANTIATE_TEST_SUITE_P(archives, other_tools, testing::ValuesIn(tools), [](const auto& info) {
  std::string name = info.param.name;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

}  // namespace
