// Names as their writers meant them: an archive of DOS, Windows, Java and
// macOS names, written byte by byte, under the locales of a German, a
// Russian and a Japanese user (installed here or not) and C.UTF-8. Every
// name is listed as its code page, flag or Unicode Path field says, and
// every command reaches exactly that member by it.
#include <gtest/gtest.h>

#include "write_fixture.hpp"

namespace {

namespace fs = std::filesystem;

const std::vector<raw_member> members{
    {.name = "Gr\x81\xe1"
             "e.txt",
     .bytes = "code page 437\n"},
    {.name = "\xb5rbol.txt", .bytes = "code page 850\n"},
    {.name = "\x8f\xe0\xa8\xa2\xa5\xe2.txt", .bytes = "code page 866\n"},
    {.name = "\x93\xfa\x96{\x8c\xea.txt", .bytes = "code page 932\n"},
    {.name = "café.txt", .bytes = "flagged on a FAT host, as jar writes it\n", .flags = 0x800},
    {.name = "r\x82sum\x82.txt", .bytes = "a Unicode Path field\n", .unicode_path = "Résumé.txt"},
    {.name = "\x84hnlich.txt",
     .bytes = "a Unicode Path field of another name\n",
     .unicode_path = "WRONG.txt",
     .path_crc_right = false},
    {.name = "Ünïcødé.txt", .bytes = "UTF-8 without the flag, as macOS writes it\n", .system = 3},
    {.name = "plain.txt", .bytes = "ASCII\n"},
    {.name = "\x8erger/", .bytes = ""},
    // Info-ZIP's zip on Windows stores '?' for what the OEM page lacks, and
    // the name in a Unicode Path field, so that members may store one name.
    {.name = "??.txt", .bytes = "Japanese\n", .unicode_path = "東京.txt"},
    {.name = "??.txt", .bytes = "Chinese\n", .unicode_path = "中国.txt"},
    // чай.txt in code page 866 happens to be valid UTF-8 (砩.txt): a DOS
    // host's name is read in its code page all the same.
    {.name = "\xe7\xa0\xa9.txt", .bytes = "code page 866, valid UTF-8\n"},
};

struct locale_case {
  std::string locale;
  std::vector<std::string> listed;  // in the members' order
};

void PrintTo(const locale_case& c, std::ostream* os) { *os << c.locale; }

const locale_case locales[] = {
    {"C.UTF-8",
     {"Grüße.txt", "╡rbol.txt", "Åα¿óÑΓ.txt", "ô·û{îΩ.txt", "café.txt", "Résumé.txt", "ähnlich.txt", "Ünïcødé.txt",
      "plain.txt", "Ärger/", "東京.txt", "中国.txt", "τá⌐.txt"}},
    {"de_DE.UTF-8",
     {"Grüße.txt", "Árbol.txt", "ÅÓ¿óÑÔ.txt", "ô·û{îÛ.txt", "café.txt", "Résumé.txt", "ähnlich.txt", "Ünïcødé.txt",
      "plain.txt", "Ärger/", "東京.txt", "中国.txt", "þá®.txt"}},
    {"ru_RU.UTF-8",
     {"GrБсe.txt", "╡rbol.txt", "Привет.txt", "У·Ц{Мъ.txt", "café.txt", "Résumé.txt", "Дhnlich.txt", "Ünïcødé.txt",
      "plain.txt", "Оrger/", "東京.txt", "中国.txt", "чай.txt"}},
    // 932 reads \x81\xe1 as one character, and reads through 437 the bytes
    // that it cannot decode (\xe2 before '.', \x84 before 'h').
    {"ja_JP.UTF-8",
     {"Gr≪e.txt", "ｵrbol.txt", "鐘ｨ｢･Γ.txt", "日本語.txt", "café.txt", "Résumé.txt", "ähnlich.txt", "Ünïcødé.txt",
      "plain.txt", "屍ger/", "東京.txt", "中国.txt", "遐ｩ.txt"}},
};

// The names of an ls -l listing, in its order.
std::vector<std::string> names_listed(const std::string& out) {
  static const std::regex shape(
      R"([-d]rw[-x]r-[-x]r-[-x]   1 0        0        +[0-9]+ [A-Z][a-z]{2} [0-9]{2} [0-9]{4} )"
      R"([0-9]{2}:[0-9]{2} (.*))");
  std::vector<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, shape))
      names.push_back(m[1]);
    else
      ADD_FAILURE() << "not an ls -l line: " << line;
  }
  return names;
}

class names_as_meant : public write_fixture, public testing::WithParamInterface<locale_case> {
 protected:
  void SetUp() override { write_raw_archive(archive, members); }

  // The locale as the user's session sets it: LANG alone.
  std::vector<std::string> locale() const { return {"LC_ALL", "LC_CTYPE", "LANG=" + GetParam().locale}; }
  run_result as_user(const std::vector<std::string>& args) { return vexa_with(args, locale()); }

  std::vector<std::string> listed_now() {
    const run_result r = as_user({"list", "a.zip"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return names_listed(r.out);
  }
  std::string copied_out_as_user(const std::string& member) {
    write_file(dir / "out", "earlier");
    EXPECT_EQ(as_user({"copyout", "a.zip", member, "out"}).exit_code, 0) << member;
    return read_file(dir / "out");
  }
  void expect_unzip_tests_it() {
    const run_result r = run_program({"unzip", "-tqq", archive.string()}, clean_options(locale()));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  template <typename T>
  static std::vector<T> without(std::vector<T> all, std::size_t index) {
    all.erase(all.begin() + static_cast<std::ptrdiff_t>(index));
    return all;
  }
};

TEST_P(names_as_meant, list_shows_each_name_as_its_writer_meant_it) { EXPECT_EQ(listed_now(), GetParam().listed); }

TEST_P(names_as_meant, copyout_reaches_each_member_by_its_listed_name) {
  for (std::size_t index = 0; index < members.size(); ++index) {
    if (members[index].name.ends_with('/')) continue;
    EXPECT_EQ(copied_out_as_user(GetParam().listed[index]), members[index].bytes) << GetParam().listed[index];
  }
}

// Each other member keeps its stored name, its Unicode Path field and its
// bytes: a write turns no name into another.
TEST_P(names_as_meant, rm_and_rmdir_remove_exactly_the_member_listed) {
  const std::vector<std::string> before = stored_members(archive);
  for (std::size_t index = 0; index < members.size(); ++index) {
    write_raw_archive(archive, members);
    const std::string& name = GetParam().listed[index];
    const bool folder = name.ends_with('/');
    EXPECT_EQ(as_user({folder ? "rmdir" : "rm", "a.zip", folder ? name.substr(0, name.size() - 1) : name}).exit_code, 0)
        << name;
    EXPECT_EQ(stored_members(archive), without(before, index)) << name;
    EXPECT_EQ(listed_now(), without(GetParam().listed, index));
    expect_unzip_tests_it();
  }
}

TEST_P(names_as_meant, copyin_replaces_exactly_the_member_listed) {
  const std::vector<std::string> before = stored_members(archive);
  for (std::size_t index = 0; index < members.size(); ++index) {
    const std::string& name = GetParam().listed[index];
    if (name.ends_with('/')) continue;
    write_raw_archive(archive, members);
    write_file(dir / "source", "new bytes\n");
    EXPECT_EQ(as_user({"copyin", "a.zip", name, (dir / "source").string()}).exit_code, 0) << name;
    const std::vector<std::string> after = stored_members(archive);
    ASSERT_EQ(after.size(), before.size()) << name;
    for (std::size_t other = 0; other < before.size(); ++other) {
      if (other == index) continue;
      EXPECT_EQ(after[other], before[other]) << name;
    }
    EXPECT_EQ(names_in(archive)[index], members[index].name) << "the stored name stays";
    EXPECT_EQ(listed_now(), GetParam().listed);
    EXPECT_EQ(copied_out_as_user(name), "new bytes\n");
    expect_unzip_tests_it();
  }
}

INSTANTIATE_TEST_SUITE_P(locales, names_as_meant, testing::ValuesIn(locales));

class names_as_meant_edges : public write_fixture {
 protected:
  run_result as(const std::string& locale, const std::vector<std::string>& args, std::vector<std::string> more = {}) {
    more.insert(more.end(), {"LC_ALL", "LC_CTYPE", "LANG=" + locale});
    return vexa_with(args, more);
  }
};

// A name that a stored one spells when read as code page 437 is another
// name: under code page 866 the stored Gr\x81\xe1e.txt is listed as
// GrБсe.txt, and Grüße.txt is free.
TEST_F(names_as_meant_edges, a_new_name_that_a_stored_one_spells_in_code_page_437_is_added) {
  write_raw_archive(archive, members);
  const std::vector<std::string> before = stored_members(archive);
  write_file(dir / "source", "new\n");
  EXPECT_EQ(as("ru_RU.UTF-8", {"copyin", "a.zip", "Grüße.txt", (dir / "source").string()}).exit_code, 0);
  EXPECT_EQ(as("ru_RU.UTF-8", {"mkdir", "a.zip", "Ärger"}).exit_code, 0);
  const std::vector<std::string> after = stored_members(archive);
  ASSERT_EQ(after.size(), before.size() + 2);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  const std::vector<std::string> listed = names_listed(as("ru_RU.UTF-8", {"list", "a.zip"}).out);
  ASSERT_EQ(listed.size(), after.size());
  EXPECT_EQ(listed[0], "GrБсe.txt");
  EXPECT_EQ(listed[listed.size() - 2], "Grüße.txt");
  EXPECT_EQ(listed.back(), "Ärger/");
  write_file(dir / "out", "");
  EXPECT_EQ(as("ru_RU.UTF-8", {"copyout", "a.zip", "Grüße.txt", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "new\n");
  EXPECT_EQ(as("ru_RU.UTF-8", {"copyout", "a.zip", "GrБсe.txt", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), members[0].bytes);
  // Stored as any new UTF-8 name is: its bytes, flagged, in both headers.
  static constexpr const char* script = R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for info in z.infolist()[-2:]:
    z.read(info) if not info.is_dir() else None
    print(info.filename, info.flag_bits & 0x800))";
  const run_result flags = run_program({"python3", "-c", script, archive.string()});
  EXPECT_EQ(flags.out, "Grüße.txt 2048\nÄrger/ 2048\n") << flags.err;
  EXPECT_EQ(run_program({"unzip", "-tqq", archive.string()}, clean_options()).exit_code, 0);
}

// Under a locale whose characters are not UTF-8 the names are unzip's own,
// and reach their members as before.
TEST_F(names_as_meant_edges, under_a_locale_that_is_not_utf8_the_names_are_unzips) {
  write_raw_archive(archive, members);
  const run_result unzip = run_program({"unzip", "-Z1", archive.string()}, clean_options({"LC_ALL=C"}));
  std::vector<std::string> unzips;
  std::istringstream lines(unzip.out);
  for (std::string line; std::getline(lines, line);) unzips.push_back(line);
  const std::vector<std::string> listed = names_listed(as("C", {"list", "a.zip"}).out);
  EXPECT_EQ(listed, unzips);
  ASSERT_EQ(listed.size(), members.size());
  write_file(dir / "out", "");
  EXPECT_EQ(as("C", {"copyout", "a.zip", listed[0], "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), members[0].bytes);
}

TEST_F(names_as_meant_edges, vexa_codepage_names_the_page_outright) {
  write_raw_archive(archive, members);
  const std::vector<std::string> listed = names_listed(as("de_DE.UTF-8", {"list", "a.zip"}, {"VEXA_CODEPAGE=866"}).out);
  ASSERT_EQ(listed.size(), members.size());
  EXPECT_EQ(listed[2], "Привет.txt");
  EXPECT_EQ(listed[0], "GrБсe.txt");
}

// Two members that show one name are duplicates, as two stored under one
// name are: copyout gives the first, rm removes both.
// Members are duplicates only where their stored names are the same bytes.
// Two that store two names and show one are two files to their writers:
// copyout gives the first listed, and a write, which could not tell which
// is meant, changes nothing.
TEST_F(names_as_meant_edges, members_that_show_one_name_but_store_two_are_written_to_by_none) {
  write_raw_archive(archive, {{.name = "\x81"
                                       "ber.txt",
                               .bytes = "code page 437, first\n"},
                              {.name = "über.txt", .bytes = "flagged, second\n", .flags = 0x800},
                              {.name = "plain.txt", .bytes = "kept\n"}});
  EXPECT_EQ(names_listed(as("C.UTF-8", {"list", "a.zip"}).out),
            (std::vector<std::string>{"über.txt", "über.txt", "plain.txt"}));
  write_file(dir / "out", "earlier");
  EXPECT_EQ(as("C.UTF-8", {"copyout", "a.zip", "über.txt", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "code page 437, first\n");
  write_file(dir / "source", "new\n");
  const snapshot before = snap(archive);
  EXPECT_EQ(as("C.UTF-8", {"rm", "a.zip", "über.txt"}).exit_code, 255);
  EXPECT_EQ(as("C.UTF-8", {"copyin", "a.zip", "über.txt", (dir / "source").string()}).exit_code, 255);
  EXPECT_EQ(snap(archive), before);
}

// unzip renders the box-drawing \xc4 as '-': a-b.txt and a\xc4b.txt are one
// name to it, and it writes both where it is given that name. The second
// comes out by its entry in the central directory, through the decoder.
TEST_F(names_as_meant_edges, copyout_never_gives_one_members_bytes_for_another) {
  write_raw_archive(archive, {{.name = "a-b.txt", .bytes = "ascii, first\n"},
                              {.name = "a\xc4"
                                       "b.txt",
                               .bytes = "code page 437, second\n"}});
  EXPECT_EQ(names_listed(as("C.UTF-8", {"list", "a.zip"}).out), (std::vector<std::string>{"a-b.txt", "a─b.txt"}));
  write_file(dir / "out", "earlier");
  EXPECT_EQ(as("C.UTF-8", {"copyout", "a.zip", "a-b.txt", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "ascii, first\n");
  EXPECT_EQ(as("C.UTF-8", {"copyout", "a.zip", "a─b.txt", "out"}).exit_code, 0) << "unzip cannot reach it alone";
  EXPECT_EQ(read_file(dir / "out"), "code page 437, second\n");
  const run_result piped = as("C.UTF-8", {"copyout", "a.zip", "a─b.txt", "/dev/stdout"});
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.out, "code page 437, second\n");
  // The same deflated, and damaged.
  static constexpr const char* deflated = R"(import struct, sys, zlib
out, directory = b'', b''
for name, data in ((b'a-b.txt', b'ascii, first\n' * 50), (b'a\xc4b.txt', b'code page 437, second\n' * 50)):
    packer = zlib.compressobj(6, zlib.DEFLATED, -15)
    packed = packer.compress(data) + packer.flush()
    head = struct.pack('<HHHHIIIHH', 0, 8, 0x7a00, 0x565a, zlib.crc32(data), len(packed), len(data), len(name), 0)
    directory += struct.pack('<IHH', 0x02014b50, 20, 20) + head + struct.pack('<HHHII', 0, 0, 0, 0x20, len(out)) + name
    out += struct.pack('<IH', 0x04034b50, 20) + head + name + packed
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(directory), len(out), 0)
whole = bytearray(out + directory + end)
if sys.argv[2] == 'damaged':
    whole[len(out) - 10] ^= 0x55
open(sys.argv[1], 'wb').write(whole))";
  for (const char* kind : {"whole", "damaged"}) {
    ASSERT_EQ(run_program({"python3", "-c", deflated, (dir / "d.zip").string(), kind}).exit_code, 0);
    const bool whole = std::string_view(kind) == "whole";
    EXPECT_EQ(as("C.UTF-8", {"copyout", "d.zip", "a─b.txt", "out"}).exit_code, whole ? 0 : 2) << kind;
    std::string expected;
    for (int n = 0; n < 50 && whole; ++n) expected += "code page 437, second\n";
    EXPECT_EQ(read_file(dir / "out"), expected) << kind;
  }
  EXPECT_EQ(as("C.UTF-8", {"rm", "a.zip", "a─b.txt"}).exit_code, 0);
  EXPECT_EQ(names_in(archive), std::vector<std::string>{"a-b.txt"});
}

// A writer without ZIP64 lets the count of 70,000 members wrap to 4,464 in
// the end record; the directory is walked by its size, as every other
// reader walks it, and the names stay vexa's.
TEST_F(names_as_meant_edges, a_count_that_wrapped_at_16_bits_still_reaches_every_member) {
  static constexpr const char* script = R"(import struct, sys, zlib
out, directory = bytearray(), bytearray()
for n in range(70000):
    name = b'\x8f\xe0\xa8\xa2\xa5\xe2 %05d.txt' % n
    data = b'%d\n' % n
    head = struct.pack('<HHHHIIIHH', 0, 0, 0x7a00, 0x565a, zlib.crc32(data), len(data), len(data), len(name), 0)
    directory += struct.pack('<IHH', 0x02014b50, 20, 20) + head + struct.pack('<HHHII', 0, 0, 0, 0x20, len(out)) + name
    out += struct.pack('<IH', 0x04034b50, 20) + head + name + data
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 70000 % 65536, 70000 % 65536, len(directory), len(out), 0)
open(sys.argv[1], 'wb').write(out + directory + end))";
  ASSERT_EQ(run_program({"python3", "-c", script, archive.string()}).exit_code, 0);
  const auto listed = [&] { return names_listed(as("ru_RU.UTF-8", {"list", "a.zip"}).out); };
  std::vector<std::string> names = listed();
  ASSERT_EQ(names.size(), 70000u);
  EXPECT_EQ(names.front(), "Привет 00000.txt");
  EXPECT_EQ(names.back(), "Привет 69999.txt");
  ASSERT_EQ(as("ru_RU.UTF-8", {"rm", "a.zip", "Привет 65600.txt"}).exit_code, 0);
  names = listed();
  EXPECT_EQ(names.size(), 69999u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Привет 65600.txt"), 0);
  write_file(dir / "out", "earlier");
  EXPECT_EQ(as("ru_RU.UTF-8", {"copyout", "a.zip", "Привет 69999.txt", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "69999\n");
}

}  // namespace
