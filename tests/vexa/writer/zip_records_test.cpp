// A kept member's central header moved to a new offset: in its ZIP64
// field where the offset is there already or needs one, a field added or
// grown for it, and nullopt where the extra field cannot take it. Each
// result goes into an archive whose member lies at that offset (past 4 GiB
// in a sparse file), which Python's zipfile and 7-Zip read.
#include "vexa/writer/zip_records.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "hex_text.hpp"
#include "lib/unique_fd.hpp"
#include "run_program.hpp"
#include "vexa/zip/crc32.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

namespace fs = std::filesystem;

const std::string member_name = "kept.txt";
const std::string first_name = "first.txt";
const std::string member_bytes = "the bytes of a member that was kept\n";
const std::string member_comment = "its comment";
constexpr std::uint64_t beyond_32_bits = 0x140000000;  // 5 GiB

std::string extra_record(std::uint16_t id, std::string_view data) {
  std::string record;
  put_little_endian(record, id, 2);
  put_little_endian(record, data.size(), 2);
  return record + std::string(data);
}

// An extended timestamp, as Info-ZIP zip writes it beside the others.
const std::string timestamp = extra_record(0x5455, std::string("\x01\x00\x00\x00\x40", 5));

// A central header of the member, byte by byte: which of its 32-bit sizes
// and offset are all ones, and its ZIP64 field's values (none where
// `zip64` is nullopt), between the extra fields `before` and `after`.
struct record_shape {
  bool sizes_marked = false;      // both sizes, in the field
  bool size_only_marked = false;  // the uncompressed size alone
  bool offset_marked = false;
  std::uint32_t offset = 0;  // where it is not marked
  std::optional<std::vector<std::uint64_t>> zip64{};
  std::string before{};
  std::string after{};
};

std::string central_record(const record_shape& shape, const std::string& name = member_name) {
  std::string extra = shape.before;
  if (shape.zip64) {
    std::string values;
    for (const std::uint64_t value : *shape.zip64) put_little_endian(values, value, 8);
    extra += extra_record(zip64_field_id, values);
  }
  extra += shape.after;
  std::string record;
  put_little_endian(record, central_header_signature, 4);
  put_little_endian(record, 3 << 8 | 63, 2);  // made on Unix
  put_little_endian(record, 45, 2);
  put_little_endian(record, 0, 2);  // flags
  put_little_endian(record, 0, 2);  // stored
  put_little_endian(record, 0x7a00, 2);
  put_little_endian(record, 0x565a, 2);
  put_little_endian(record, crc32_of(member_bytes), 4);
  put_little_endian(record, shape.sizes_marked ? zip64_marker : member_bytes.size(), 4);
  put_little_endian(record, shape.sizes_marked || shape.size_only_marked ? zip64_marker : member_bytes.size(), 4);
  put_little_endian(record, name.size(), 2);
  put_little_endian(record, extra.size(), 2);
  put_little_endian(record, member_comment.size(), 2);
  put_little_endian(record, 0, 2);
  put_little_endian(record, 0, 2);
  put_little_endian(record, 0100644u << 16, 4);
  put_little_endian(record, shape.offset_marked ? zip64_marker : shape.offset, 4);
  return record + name + extra + member_comment;
}

std::string local_header(const std::string& name) {
  std::string header;
  put_little_endian(header, local_header_signature, 4);
  put_little_endian(header, 20, 2);
  put_little_endian(header, 0, 2);
  put_little_endian(header, 0, 2);
  put_little_endian(header, 0x7a00, 2);
  put_little_endian(header, 0x565a, 2);
  put_little_endian(header, crc32_of(member_bytes), 4);
  put_little_endian(header, member_bytes.size(), 4);
  put_little_endian(header, member_bytes.size(), 4);
  put_little_endian(header, name.size(), 2);
  put_little_endian(header, 0, 2);
  return header + name;
}

void put(int fd, std::string_view bytes, std::uint64_t at) {
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
}

// An archive whose first member, at 0, starts it as readers look for an
// archive to start, and whose second, the one `record` describes, has its
// local header and data at `offset`, after a hole.
void write_archive(const fs::path& path, const std::string& record, std::uint64_t offset) {
  const unique_fd fd = open_file(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_TRUE(fd);
  const std::string first = local_header(first_name) + member_bytes;
  put(fd.get(), first, 0);
  const std::string member = local_header(member_name) + member_bytes;
  put(fd.get(), member, offset);
  const std::string directory = central_record({}, first_name) + record;
  const std::uint64_t directory_at = offset + member.size();
  put(fd.get(), directory + end_records(2, directory.size(), directory_at, ""), directory_at);
}

// What Python's zipfile reads of the second member, and whether 7-Zip
// tests the archive whole and extracts that member.
void expect_read_at(const fs::path& archive, std::uint64_t offset, const std::string& what) {
  static constexpr const char* script = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    first, info = z.infolist()
    print(info.filename, info.header_offset, info.file_size, info.compress_size, z.testzip(), z.read(info) == sys.argv[2].encode(), info.comment.decode()))";
  const run_result python = run_program({"python3", "-c", script, archive.string(), member_bytes});
  ASSERT_EQ(python.exit_code, 0) << what << ": " << python.err;
  std::ostringstream expected;
  expected << member_name << ' ' << offset << ' ' << member_bytes.size() << ' ' << member_bytes.size() << " None True "
           << member_comment << '\n';
  EXPECT_EQ(python.out, expected.str()) << what;
  const run_result tested = run_program({"7z", "t", "-bd", archive.string()});
  EXPECT_EQ(tested.exit_code, 0) << what << ": " << tested.out << tested.err;
  EXPECT_NE(tested.out.find("Everything is Ok"), std::string::npos) << what << ": " << tested.out;
  const run_result extracted = run_program({"7z", "x", "-so", archive.string(), member_name});
  EXPECT_EQ(extracted.exit_code, 0) << what << ": " << extracted.err;
  EXPECT_EQ(extracted.out, member_bytes) << what;
}

struct relocation_case {
  std::string what;
  record_shape before;
  std::uint64_t offset;
  record_shape after;  // what relocated_record must make of it
};

TEST(relocated_record, puts_the_offset_where_readers_look_for_it) {
  const std::vector<std::uint64_t> sizes{member_bytes.size(), member_bytes.size()};
  const std::uint64_t size = member_bytes.size();
  const relocation_case cases[] = {
      {"the 32-bit offset", {.offset = 7, .after = timestamp}, 0x1000, {.offset = 0x1000, .after = timestamp}},
      {"the offset in its ZIP64 field",
       {.offset_marked = true, .zip64 = std::vector{beyond_32_bits + 99}, .after = timestamp},
       beyond_32_bits,
       {.offset_marked = true, .zip64 = std::vector{beyond_32_bits}, .after = timestamp}},
      {"the offset in its ZIP64 field, now small",
       {.offset_marked = true, .zip64 = std::vector{beyond_32_bits}},
       0x200,
       {.offset_marked = true, .zip64 = std::vector<std::uint64_t>{0x200}}},
      {"the offset in its ZIP64 field after the sizes",
       {.sizes_marked = true, .offset_marked = true, .zip64 = std::vector{size, size, beyond_32_bits + 1}},
       beyond_32_bits + 2,
       {.sizes_marked = true, .offset_marked = true, .zip64 = std::vector{size, size, beyond_32_bits + 2}}},
      {"a ZIP64 field added",
       {.offset = 12, .after = timestamp},
       beyond_32_bits,
       {.offset_marked = true, .zip64 = std::vector{beyond_32_bits}, .after = timestamp}},
      {"a ZIP64 field of sizes grown by the offset",
       {.sizes_marked = true, .offset = 3, .zip64 = sizes, .before = timestamp},
       beyond_32_bits,
       {.sizes_marked = true,
        .offset_marked = true,
        .zip64 = std::vector{size, size, beyond_32_bits},
        .before = timestamp}},
      {"a ZIP64 field of the size alone grown by the offset",
       {.size_only_marked = true, .offset = 3, .zip64 = std::vector{size}, .before = timestamp, .after = timestamp},
       beyond_32_bits,
       {.size_only_marked = true,
        .offset_marked = true,
        .zip64 = std::vector{size, beyond_32_bits},
        .before = timestamp,
        .after = timestamp}},
  };
  const temp_dir dir;
  for (const relocation_case& c : cases) {
    const std::optional<std::string> moved = relocated_record(central_record(c.before), c.offset);
    ASSERT_TRUE(moved) << c.what;
    EXPECT_EQ(hex_of(*moved), hex_of(central_record(c.after))) << c.what;
    write_archive(dir / "a.zip", *moved, c.offset);
    expect_read_at(dir / "a.zip", c.offset, c.what);
  }
}

// The extra field's size is 16 bits: an offset that would take it past
// them cannot move, one that fills it exactly can.
TEST(relocated_record, gives_nullopt_where_the_field_cannot_grow_or_is_missing) {
  const auto padding = [](std::size_t whole) { return extra_record(0xcafe, std::string(whole - 4, 'p')); };
  const std::vector<std::uint64_t> sizes{member_bytes.size(), member_bytes.size()};
  const record_shape no_room_to_add{.offset = 1, .after = padding(0xffff - 11)};
  const record_shape no_room_to_grow{
      .sizes_marked = true, .offset = 1, .zip64 = sizes, .after = padding(0xffff - 20 - 7)};
  EXPECT_FALSE(relocated_record(central_record(no_room_to_add), beyond_32_bits)) << "a field to add";
  EXPECT_FALSE(relocated_record(central_record(no_room_to_grow), beyond_32_bits)) << "a field to grow";
  EXPECT_TRUE(relocated_record(central_record(no_room_to_add), 0x1000)) << "the 32-bit offset needs no room";

  const record_shape room_to_add{.offset = 1, .after = padding(0xffff - 12)};
  const record_shape room_to_grow{.sizes_marked = true, .offset = 1, .zip64 = sizes, .after = padding(0xffff - 20 - 8)};
  const std::pair<record_shape, record_shape> filled[] = {
      {room_to_add, {.offset_marked = true, .zip64 = std::vector{beyond_32_bits}, .after = room_to_add.after}},
      {room_to_grow,
       {.sizes_marked = true,
        .offset_marked = true,
        .zip64 = std::vector{sizes[0], sizes[1], beyond_32_bits},
        .after = room_to_grow.after}},
  };
  const temp_dir dir;
  for (const auto& [before, after] : filled) {
    const std::optional<std::string> moved = relocated_record(central_record(before), beyond_32_bits);
    ASSERT_TRUE(moved);
    EXPECT_EQ(little_endian(*moved, central_extra_size_at, 2), 0xffffu);
    EXPECT_TRUE(*moved == central_record(after)) << "the record's bytes";
    write_archive(dir / "a.zip", *moved, beyond_32_bits);
    expect_read_at(dir / "a.zip", beyond_32_bits, "an extra field filled to its last byte");
  }

  const record_shape marked_without_field{.offset_marked = true, .after = timestamp};
  const record_shape field_without_offset{.sizes_marked = true, .offset_marked = true, .zip64 = sizes};
  const record_shape field_without_sizes{
      .sizes_marked = true, .offset = 1, .zip64 = std::vector<std::uint64_t>{member_bytes.size()}};
  EXPECT_FALSE(relocated_record(central_record(marked_without_field), 0x1000)) << "no ZIP64 field";
  EXPECT_FALSE(relocated_record(central_record(field_without_offset), 0x1000)) << "no offset in the ZIP64 field";
  EXPECT_FALSE(relocated_record(central_record(field_without_sizes), beyond_32_bits)) << "a size missing before it";
}

}  // namespace
