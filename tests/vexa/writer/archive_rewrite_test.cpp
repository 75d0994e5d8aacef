// The archive a write leaves: the members it keeps byte for byte, whatever
// their writer put in them, and ZIP64 records wherever a count, a size or
// an offset needs them.
#include <gtest/gtest.h>

#include <fstream>

#include "write_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// The last 4 KiB of a file, where its end records lie.
std::string tail_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(-4096, std::ios::end);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool on_path(const std::string& program) {
  return run_program({"sh", "-c", "command -v \"$0\" >/dev/null", program}).exit_code == 0;
}

class archive_rewrite : public write_fixture {
 protected:
  // Runs a write and checks the members it kept against a copy taken before.
  void expect_kept(const std::vector<std::string>& args, const std::vector<std::string>& added,
                   const std::string& what) {
    const fs::path before = dir / "before.zip";
    // cp keeps a sparse archive's holes.
    ASSERT_EQ(run_program({"cp", "--sparse=always", archive.string(), before.string()}).exit_code, 0);
    // Into 7-Zip's AES archive a new member goes encrypted, under the
    // password an askpass gives.
    write_file(dir / "askpass", "#!/bin/sh\necho secret\n");
    fs::permissions(dir / "askpass", fs::perms::owner_all);
    ASSERT_EQ(vexa_with(args, {"VEXA_ASKPASS=" + (dir / "askpass").string(), "VEXA_PASSWORD_TIMEOUT=0"}).exit_code, 0)
        << what;
    EXPECT_EQ(kept_bytes_differ(before, archive, added), "") << what;
  }

  // 7-Zip reads every kind of member these tests make, AES among them.
  void expect_read_by_7z(const std::string& what) {
    const run_result r = run_program({"7z", "t", "-psecret", "-bd", "-bso0", archive.string()}, clean_options());
    EXPECT_EQ(r.exit_code, 0) << what << ": " << r.out << r.err;
  }
};

// Members whose bytes a rewriting library would change: ZIP64 fields in
// both headers (zip -fz), 7-Zip's AES field after its extended timestamp,
// data descriptors (zipfile writing to a pipe), and a Unicode Path field
// that only the local header holds.
struct maker {
  std::string name;
  std::string program;
  std::string script;  // run by sh in a folder holding the files one.txt, two.txt and three.txt; writes $1
};

const maker makers[] = {
    {"zip -fz", "zip", "zip -q -fz \"$1\" one.txt two.txt three.txt"},
    {"7-Zip AES", "7z", "7z a -tzip -mem=AES256 -psecret -bd -bso0 \"$1\" one.txt two.txt three.txt"},
    {"zipfile to a pipe", "python3",
     "python3 -c 'import sys, zipfile\n"
     "with zipfile.ZipFile(sys.stdout.buffer, \"w\", zipfile.ZIP_DEFLATED) as z:\n"
     "    for n in (\"one.txt\", \"two.txt\", \"three.txt\"): z.write(n)' | cat >\"$1\""},
    {"local Unicode Path", "python3",
     "python3 -c 'import struct, sys, zlib\n"
     "out, directory, names = b\"\", b\"\", [b\"\\x8c\\xa8\\xe0.txt\", b\"two.txt\", b\"three.txt\"]\n"
     "for name in names:\n"
     "    data = open(\"one.txt\" if name[0] > 0x7f else name.decode(), \"rb\").read()\n"
     "    path = \"\\u041c\\u0438\\u0440.txt\".encode()\n"
     "    extra = struct.pack(\"<HHB\", 0x7075, 5 + len(path), 1) + struct.pack(\"<I\", zlib.crc32(name)) + path "
     "if name[0] > 0x7f else b\"\"\n"
     "    head = struct.pack(\"<HHHHIIIHH\", 0, 0, 0x7a00, 0x565a, zlib.crc32(data), len(data), len(data), len(name), "
     "len(extra))\n"
     "    directory += struct.pack(\"<IHH\", 0x02014b50, 20, 20) + head[:-2] + struct.pack(\"<HHHHII\", 0, 0, 0, 0, "
     "0x20, "
     "len(out)) + name\n"
     "    out += struct.pack(\"<IH\", 0x04034b50, 20) + head + name + extra + data\n"
     "end = struct.pack(\"<IHHHHIIH\", 0x06054b50, 0, 0, 3, 3, len(directory), len(out), 0)\n"
     "open(sys.argv[1], \"wb\").write(out + directory + end)' \"$1\""},
};

TEST_F(archive_rewrite, keeps_what_only_some_tools_write) {
  if (!on_path("7z")) GTEST_SKIP() << "needs 7z to read the archives back";
  for (const maker& m : makers) {
    if (!on_path(m.program)) continue;
    const fs::path tree = dir / "tree";
    fs::remove_all(tree);
    fs::remove(archive);
    fs::create_directories(tree);
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
      write_file(tree / name, std::string(name) + " " + std::string(3000, 'x'));
    run_options options = in(tree);
    options.environment = {"LC_ALL=C.UTF-8"};
    ASSERT_EQ(run_program({"sh", "-c", m.script, "sh", archive.string()}, options).exit_code, 0) << m.name;
    const std::vector<std::string> stored = names_in(archive);
    ASSERT_EQ(stored.size(), 3u) << m.name;
    write_file(dir / "source", "new bytes");
    expect_kept({"copyin", "a.zip", "added.txt", "source"}, {"added.txt"}, m.name + ": copyin of a new name");
    expect_kept({"rm", "a.zip", "two.txt"}, {}, m.name + ": rm");
    expect_kept({"copyin", "a.zip", "three.txt", "source"}, {"three.txt"}, m.name + ": copyin over a member");
    expect_read_by_7z(m.name);
    EXPECT_EQ(names_in(archive), (std::vector<std::string>{stored[0], "three.txt", "added.txt"})) << m.name;
  }
}

// 65,535 members are one too many for the end record's count, which then
// says 0xFFFF and leaves the count to the ZIP64 end record.
TEST_F(archive_rewrite, counts_past_65534_members_in_zip64_records) {
  const std::string script = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for n in range(65534): z.writestr('m%05d' % n, ''))";
  ASSERT_EQ(run_program({"python3", "-c", script, archive.string()}).exit_code, 0);
  const auto counted = [&] {
    const run_result unzip = run_program({"sh", "-c", "unzip -Z -1 \"$0\" | wc -l", archive.string()});
    const run_result zipfile =
        run_program({"python3", "-c", "import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))",
                     archive.string()});
    const run_result listed = run_program({"sh", "-c", "\"$0\" list \"$1\" | wc -l", VEXA_PATH, archive.string()});
    return unzip.out + zipfile.out + listed.out;
  };
  const auto has_zip64_end = [&] { return read_file(archive).find(std::string("PK\x06\x06", 4)) != std::string::npos; };
  write_file(dir / "source", "one more");
  ASSERT_EQ(vexa_with({"copyin", "a.zip", "m65534", "source"}).exit_code, 0);
  EXPECT_EQ(counted(), "65535\n65535\n65535\n");
  EXPECT_TRUE(has_zip64_end());
  EXPECT_EQ(copied_out("m65534"), "one more");
  ASSERT_EQ(vexa_with({"rm", "a.zip", "m00000"}).exit_code, 0);
  EXPECT_EQ(counted(), "65534\n65534\n65534\n");
  EXPECT_FALSE(has_zip64_end());
  EXPECT_EQ(run_program({"unzip", "-tqq", archive.string()}, clean_options()).exit_code, 0);
}

// A member of almost 4 GiB, a hole in a sparse file: the one after it lies
// just short of the offset that needs a ZIP64 field.
constexpr const char* sparse_script = R"(import struct, sys, zlib
f, hole = open(sys.argv[1], 'wb'), 0xffffffff - 100000
zeros = bytes(64 << 20)
def crc_of_zeros(n, crc=0):
    while n:
        k = min(n, len(zeros))
        crc, n = zlib.crc32(zeros[:k], crc), n - k
    return crc
directory = b''
for name, data in ((b'a.txt', b'first\n'), (b'big.bin', None), (b'c.txt', b'last\n')):
    offset, size = f.tell(), hole if data is None else len(data)
    crc = crc_of_zeros(size) if data is None else zlib.crc32(data)
    f.write(struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0x7a00, 0x565a, crc, size, size, len(name), 0) + name)
    if data is None:
        f.seek(size, 1)
    else:
        f.write(data)
    directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 3 << 8 | 20, 20, 0, 0, 0x7a00, 0x565a, crc, size, size,
                             len(name), 0, 0, 0, 0, 0o100644 << 16, offset) + name
at = f.tell()
f.write(directory + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 3, 3, len(directory), at, 0)))";

TEST_F(archive_rewrite, offsets_past_4_gib_go_into_zip64_fields) {
  ASSERT_EQ(run_program({"python3", "-c", sparse_script, archive.string()}).exit_code, 0);
  const auto read_by_every_reader = [&](const std::string& member, const std::string& bytes, const std::string& what) {
    const run_result unzip = run_program({"unzip", "-p", archive.string(), member}, clean_options());
    EXPECT_EQ(unzip.exit_code, 0) << what;
    EXPECT_EQ(unzip.out, bytes) << what;
    const run_result zipfile =
        run_program({"python3", "-c",
                     "import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())",
                     archive.string(), member});
    EXPECT_EQ(zipfile.out, bytes) << what << zipfile.err;
    EXPECT_EQ(copied_out(member), bytes) << what;
  };
  // 1 MiB before the big member moves the last one past 4 GiB, and the
  // central directory with it.
  write_file(dir / "large", random_bytes(1 << 20));
  expect_kept({"copyin", "a.zip", "a.txt", "large"}, {"a.txt"}, "a.txt made larger");
  read_by_every_reader("c.txt", "last\n", "moved past 4 GiB");
  EXPECT_NE(tail_of(archive).find(std::string("PK\x06\x06", 4)), std::string::npos) << "a ZIP64 end record";
  write_file(dir / "source", "added\n");
  expect_kept({"copyin", "a.zip", "d.txt", "source"}, {"d.txt"}, "a member added past 4 GiB");
  read_by_every_reader("d.txt", "added\n", "added past 4 GiB");
  expect_kept({"rm", "a.zip", "a.txt"}, {}, "a.txt removed");
  read_by_every_reader("c.txt", "last\n", "moved back");
  read_by_every_reader("d.txt", "added\n", "moved back");
  struct stat about {};
  ASSERT_EQ(::stat(archive.c_str(), &about), 0);
  EXPECT_LT(static_cast<std::uint64_t>(about.st_blocks) * 512, 64u << 20) << "the hole stays a hole";
}

}  // namespace
