// The writing commands on layouts that no writer of ours makes: a
// directory in another order than the file, two entries on one local
// header, an offset inside another member's data, a local header that
// runs past the file. The first two are valid archives, on which every
// write keeps every other member byte for byte; the others are damaged,
// and every write refuses them with 2 and leaves them as they were. The
// archives are read back by Python's zipfile and struct, never by vexa.
#include <gtest/gtest.h>

#include "write_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// What the layouts' scripts share: members written by zipfile, dated
// 17 May 2026, and the directory read and written back record by record,
// with an end record of its own.
constexpr const char* layout_tools = R"(import random, struct, sys, zipfile
path = sys.argv[1]
def make(members, method=zipfile.ZIP_STORED):
    with zipfile.ZipFile(path, 'w', method) as z:
        for name, data in members:
            z.writestr(zipfile.ZipInfo(name, (2026, 5, 17, 12, 30, 0)), data)
def directory():
    data = open(path, 'rb').read()
    z = zipfile.ZipFile(path)
    at, records = z.start_dir, []
    for _ in z.infolist():
        n, m, k = struct.unpack('<HHH', data[at + 28:at + 34])
        records.append(bytearray(data[at:at + 46 + n + m + k]))
        at += len(records[-1])
    return bytearray(data[:z.start_dir]), records
def write(body, records):
    cd = b''.join(records)
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(records), len(records), len(cd), len(body), 0)
    open(path, 'wb').write(bytes(body) + cd + end)
)";

struct layout {
  std::string name;
  std::string script;  // makes the archive at sys.argv[1], after layout_tools
  bool damaged;        // every write gives 2; else every write gives 0
  // What `unzip -t` says of it, at most 2: Debian's unzip refuses entries
  // that overlap, one header shared by two among them.
  int unzip_tests;
};

void PrintTo(const layout& l, std::ostream* os) { *os << l.name; }

const std::vector<layout> layouts{
    // a.txt is longer than b.txt, so that b.txt, put first, lands on a.txt.
    {"directory_out_of_file_order", R"(
make([('a.txt', b'the bytes of a, longer than those of b. ' * 4), ('b.txt', b'bytes of b'),
      ('c.txt', b'bytes of c')], zipfile.ZIP_DEFLATED)
body, (a, b, c) = directory()
write(body, [b, a, c])
)",
     false, 0},
    // The big member is past the writer's 1 MiB blocks, so that a copy
    // that overlaps itself shows.
    {"two_entries_on_one_header", R"(
make([('a.txt', b'bytes of a, ' * 50), ('big.bin', random.Random(1).randbytes(3 << 20)), ('c.txt', b'bytes of c')])
body, (a, big, c) = directory()
write(body, [a, bytearray(a), big, c])
)",
     false, 2},
    {"folder_offset_inside_a_member", R"(
make([('big.bin', random.Random(2).randbytes(100000)), ('d/', b''), ('c.txt', b'bytes of c')])
body, (big, d, c) = directory()
d[42:46] = struct.pack('<I', 40000)
write(body, [big, d, c])
)",
     true, 2},
    {"local_header_past_the_file", R"(
make([('a.txt', b'bytes of a'), ('c.txt', b'bytes of c'), ('z.txt', b'bytes of z')])
body, records = directory()
last = struct.unpack('<I', records[2][42:46])[0]
body[last + 28:last + 30] = struct.pack('<H', 0xFFFF)
write(body, records)
)",
     true, 2},
};

struct command {
  std::string name;
  std::vector<std::string> args;  // after the archive; "SOURCE" is the new bytes' file
  std::string added;              // the entry it writes, if any
  std::string removed;            // the entry it takes out, if any
};

void PrintTo(const command& c, std::ostream* os) { *os << c.name; }

const std::vector<command> commands{
    {"copyin_of_a_new_name", {"copyin", "new.txt", "SOURCE"}, "new.txt", ""},
    {"mkdir", {"mkdir", "newdir"}, "newdir/", ""},
    {"rm_of_another_member", {"rm", "c.txt"}, "", "c.txt"},
    {"copyin_over_another_member", {"copyin", "c.txt", "SOURCE"}, "c.txt", "c.txt"},
};

const std::string new_bytes = "the new bytes\n";

class hostile_layouts : public write_fixture, public testing::WithParamInterface<std::tuple<layout, command>> {
 protected:
  void SetUp() override {
    const run_result r = run_program({"python3", "-c", std::string(layout_tools) + the_layout().script, archive});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    fs::copy_file(archive, before);
    write_file(dir / "source", new_bytes);
  }

  const layout& the_layout() const { return std::get<0>(GetParam()); }
  const command& the_command() const { return std::get<1>(GetParam()); }

  run_result write() {
    std::vector<std::string> args{the_command().args.front(), archive.string()};
    for (auto at = the_command().args.begin() + 1; at != the_command().args.end(); ++at)
      args.push_back(*at == "SOURCE" ? (dir / "source").string() : *at);
    return vexa_with(args);
  }

  // 0 when the tester finds the archive whole, 1 with warnings, 2 with errors.
  int tested(const std::vector<std::string>& argv) {
    std::vector<std::string> with = argv;
    with.push_back(archive.string());
    return std::min(run_program(with, clean_options()).exit_code, 2);
  }
  int unzip_tested() { return tested({"unzip", "-tqq"}); }
  int seven_zip_tested() { return tested({"7z", "t", "-bd", "-bso0", "-bse0", "-bsp0"}); }

  // Each entry's name (plain ASCII in these layouts) and what zipfile reads
  // of it (a digest), in the directory's order; "unreadable" where zipfile
  // cannot read it.
  std::vector<std::string> read_back(const fs::path& zip) {
    static constexpr const char* script = R"(import hashlib, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for info in z.infolist():
    try:
        digest = hashlib.sha256(z.read(info)).hexdigest()
    except Exception:
        digest = 'unreadable'
    print(info.filename, digest))";
    const run_result r = run_program({"python3", "-c", script, zip.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream stream(r.out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
  }

  // The lines of `lines` but those of the entries named `name`.
  static std::vector<std::string> without(std::vector<std::string> lines, const std::string& name) {
    if (name.empty()) return lines;
    std::erase_if(lines, [&](const std::string& line) { return line.starts_with(name + " "); });
    return lines;
  }

  std::vector<std::string> sorted_names(const fs::path& zip) {
    std::vector<std::string> names = names_in(zip);
    std::sort(names.begin(), names.end());
    return names;
  }

  const fs::path before = dir / "before.zip";
};

TEST_P(hostile_layouts, a_write_keeps_every_other_member_or_gives_2_and_changes_nothing) {
  // The fixture is what it says: zipfile reads every member of a valid
  // layout and 7z tests it whole; a damaged one 7z finds damaged.
  const int unzip_before = unzip_tested();
  const int seven_zip_before = seven_zip_tested();
  ASSERT_EQ(unzip_before, the_layout().unzip_tests);
  if (the_layout().damaged) {
    ASSERT_EQ(seven_zip_before, 2);
  } else {
    ASSERT_EQ(seven_zip_before, 0);
    for (const std::string& line : read_back(archive)) ASSERT_FALSE(line.ends_with(" unreadable")) << line;
  }
  const snapshot untouched = snap(archive);
  const run_result r = write();

  if (the_layout().damaged) {
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_TRUE(snap(archive) == untouched) << "the archive, its mode and its folder as they were";
    return;
  }
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const command& c = the_command();
  std::vector<std::string> added;
  if (!c.added.empty()) added.push_back(c.added);
  EXPECT_EQ(kept_bytes_differ(before, archive, added), "") << "every other member's bytes as they were";
  EXPECT_EQ(without(read_back(archive), c.added), without(without(read_back(before), c.removed), c.added))
      << "every other member reads as it did";
  std::vector<std::string> expected = names_in(before);
  if (!c.removed.empty()) std::erase(expected, c.removed);
  if (!c.added.empty()) expected.push_back(c.added);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted_names(archive), expected) << "no member lost, none added but the one named";
  if (c.args.back() == "SOURCE") {
    // zipfile, not unzip, which refuses a shared header.
    const run_result shown =
        run_program({"python3", "-c",
                     "import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())",
                     archive.string(), c.added});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, new_bytes) << "the new member reads as its source";
  }
  EXPECT_LE(unzip_tested(), unzip_before) << "unzip -t as content as it was";
  EXPECT_LE(seven_zip_tested(), seven_zip_before) << "7z t as content as it was";
}

INSTANTIATE_TEST_SUITE_P(layouts, hostile_layouts,
                         testing::Combine(testing::ValuesIn(layouts), testing::ValuesIn(commands)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
