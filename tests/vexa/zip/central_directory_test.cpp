// The central directory read entry by entry: walked by its size as unzip,
// bsdtar, 7-Zip and Python walk it, a count that wrapped at 16 bits
// included; one entry read at its offset; a member's data found after its
// local header.
#include "vexa/zip/central_directory.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sstream>

#include "lib/unique_fd.hpp"
#include "real_unzip_fixture.hpp"

namespace {

namespace fs = std::filesystem;

using central_directory = real_unzip;

// `count` members named m00000..., of 0 to 2 bytes; where `wrap`, without
// ZIP64's end records and with the end record's counts cut to 16 bits, as
// a writer without ZIP64 leaves them.
void write_archive(const fs::path& path, int count, bool wrap) {
  // The bytes from the ZIP64 end record up to the ordinary end record are deleted, so `end` moves
  // back to where they began. The two counts lie 8 and 10 bytes into the end record; for 70000
  // members both become 70000 - 65536 = 4464.
  static constexpr const char* script = R"(import struct, sys, zipfile
path, count, wrap = sys.argv[1], int(sys.argv[2]), sys.argv[3] == '1'
with zipfile.ZipFile(path, 'w') as z:
    for n in range(count): z.writestr('m%05d' % n, b'x' * (n % 3))
data = bytearray(open(path, 'rb').read())
if wrap:
    zip64 = data.rfind(b'PK\x06\x06')
    end = data.rfind(b'PK\x05\x06')
    if zip64 >= 0:
        del data[zip64:end]
        end = zip64
    struct.pack_into('<HH', data, end + 8, count & 0xffff, count & 0xffff)
open(path, 'wb').write(data))";
  const run_result r = run_program({"python3", "-c", script, path.string(), std::to_string(count), wrap ? "1" : "0"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

std::uint64_t size_of(const fs::path& path) { return fs::file_size(path); }

// A reader that stopped at the end record's count would see 4464 entries in the wrapped archive,
// so 70000 in both rounds shows that the count does not bound the walk.
TEST_F(central_directory, walks_every_entry_by_the_directorys_size) {
  for (const bool wrap : {false, true}) {
    // An ASSERT that fails in the helper returns from the helper alone; the wrapper ends this test
    // too, before it reads an archive that was not written.
    ASSERT_NO_FATAL_FAILURE(write_archive(dir / "a.zip", 70000, wrap));
    const unique_fd fd = open_file((dir / "a.zip").c_str(), O_RDONLY);
    std::uint64_t seen = 0;
    bool in_order = true;
    const auto extent = walk_central_directory(fd.get(), size_of(dir / "a.zip"), [&](const directory_entry& entry) {
      char name[8];
      // The remainder keeps the number to five digits, so the name and its null take 7 of the 8
      // bytes however many entries the walk yields.
      std::snprintf(name, sizeof name, "m%05d", static_cast<int>(seen % 100000));
      // Sizes repeat 0, 1, 2 as the script wrote them, and one mismatch keeps the flag false for
      // the rest of the walk.
      in_order = in_order && entry.name == name && entry.uncompressed_size == seen % 3;
      ++seen;
    });
    ASSERT_TRUE(extent) << wrap;
    EXPECT_EQ(seen, 70000u) << wrap;
    EXPECT_EQ(extent->entries, 70000u) << wrap;
    EXPECT_TRUE(in_order) << wrap;
  }
}

TEST_F(central_directory, a_directory_cut_short_is_none) {
  ASSERT_NO_FATAL_FAILURE(write_archive(dir / "a.zip", 10, false));
  std::string bytes = read_file(dir / "a.zip");
  const std::size_t fifth = bytes.find("PK\x01\x02", 0);
  std::size_t at = fifth;
  // Four more searches, each starting past the signature last found, lead from the first header to
  // the fifth.
  for (int i = 0; i < 4; ++i) at = bytes.find("PK\x01\x02", at + 4);
  bytes[at] = 'X';  // the fifth central header's signature
  write_file(dir / "b.zip", bytes);
  const unique_fd fd = open_file((dir / "b.zip").c_str(), O_RDONLY);
  std::optional<directory_reader> reader = directory_reader::open(fd.get(), bytes.size());
  ASSERT_TRUE(reader);
  // The loop ends at damage just as it would at the directory's end, so broken() has to tell the
  // two apart.
  int seen = 0;
  while (reader->next()) ++seen;
  EXPECT_EQ(seen, 4);
  EXPECT_TRUE(reader->broken());
  EXPECT_FALSE(walk_central_directory(fd.get(), bytes.size(), [](const directory_entry&) {}));
}

TEST_F(central_directory, reads_one_entry_at_its_offset_and_finds_its_data) {
  ASSERT_NO_FATAL_FAILURE(write_archive(dir / "a.zip", 3, false));
  // A plain search of the bytes gives the offsets, so the reader is not checked against its own
  // results.
  const run_result offsets = run_program({"python3", "-c", R"(import sys
data = open(sys.argv[1], 'rb').read()
at = data.find(b'PK\x01\x02')
while at >= 0:
    print(at)
    at = data.find(b'PK\x01\x02', at + 4))",
                                          (dir / "a.zip").string()});
  std::istringstream lines(offsets.out);
  std::vector<std::uint64_t> at;
  for (std::uint64_t offset = 0; lines >> offset;) at.push_back(offset);
  ASSERT_EQ(at.size(), 3u);
  const unique_fd fd = open_file((dir / "a.zip").c_str(), O_RDONLY);
  std::optional<directory_reader> reader = directory_reader::open(fd.get(), size_of(dir / "a.zip"));
  ASSERT_TRUE(reader);
  std::string held;
  const std::optional<directory_entry> third = read_entry_at(fd.get(), reader->extent(), at[2], held);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->name, "m00002");
  EXPECT_EQ(third->header_at, at[2]);
  const std::optional<std::uint64_t> data_at = member_data_at(fd.get(), third->local_offset);
  ASSERT_TRUE(data_at);
  // The third member is n = 2, so it holds 2 % 3 = 2 bytes; ZipFile stores without compression by
  // default, and the raw bytes are the content.
  std::string data(2, '\0');
  ASSERT_EQ(::pread(fd.get(), data.data(), 2, static_cast<off_t>(*data_at)), 2);
  EXPECT_EQ(data, "xx");
  // In turn: the first local header, one byte past a signature, the name after the last header's
  // 46 fixed bytes, and the end of the file.
  for (const std::uint64_t wrong : {std::uint64_t{0}, at[0] + 1, at[2] + 46, size_of(dir / "a.zip")})
    EXPECT_FALSE(read_entry_at(fd.get(), reader->extent(), wrong, held)) << wrong;
  EXPECT_FALSE(member_data_at(fd.get(), at[0])) << "a central header is no local one";
}

}  // namespace
