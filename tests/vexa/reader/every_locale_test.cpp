// Every name the listing shows reaches the member it shows first under it,
// in every locale: copyout gives that member's bytes, and rm either removes
// just the members stored under that name or, where members of different
// stored names show it, gives 255 and changes nothing. Locales other than
// C, POSIX and C.UTF-8 are compiled for the test (test_locales.hpp).
#include <gtest/gtest.h>

#include "real_unzip_fixture.hpp"
#include "test_locales.hpp"

namespace {

namespace fs = std::filesystem;

struct archive_case {
  std::string label;
  std::vector<raw_member> members;
};

void PrintTo(const archive_case& c, std::ostream* os) { *os << c.label; }

const archive_case archives[] = {
    // unzip renders the box-drawing byte of code page 437 as '-'
    {"box_drawing",
     {{.name = "a\xc4"
               "b.txt",
       .bytes = "box drawing"},
      {.name = "a-b.txt", .bytes = "hyphen"}}},
    // こま and ごま in code page 932, which unzip renders alike
    {"code_page_932",
     {{.name = "\x82\xb1\x82\xdc.txt", .bytes = "koma"}, {.name = "\x82\xb2\x82\xdc.txt", .bytes = "goma"}}},
    // Привет.txt in UTF-8, flagged, beside the same in code page 866
    {"two_encodings",
     {{.name = "Привет.txt", .bytes = "flagged", .system = 3, .flags = 0x800},
      {.name = "\x8f\xe0\xa8\xa2\xa5\xe2.txt", .bytes = "code page 866"}}},
    {"unicode_path",
     {{.name = "a.txt", .bytes = "a field of another name", .unicode_path = "а.txt", .path_crc_right = false},
      {.name = "b.txt", .bytes = "no field"},
      {.name = "??.txt", .bytes = "Japanese", .unicode_path = "日本.txt"},
      {.name = "??.txt", .bytes = "Chinese", .unicode_path = "中文.txt"}}},
    {"controls",
     {{.name = "del\x7f.txt", .bytes = "DEL", .system = 3},
      {.name = "csi\xc2\x9b"
               "31m.txt",
       .bytes = "CSI in UTF-8",
       .system = 3,
       .flags = 0x800},
      {.name = "csi\x9b"
               "1.txt",
       .bytes = "CSI as a byte",
       .system = 3},
      {.name = "tab\t.txt", .bytes = "TAB", .system = 3},
      {.name = "plain.txt", .bytes = "ASCII"}}},
};

const std::string locales[] = {"C", "POSIX", "C.UTF-8", "en_US.ISO-8859-1", "ru_RU.UTF-8", "ja_JP.UTF-8"};

// The names of an ls -l listing, in its order.
std::vector<std::string> names_in(const std::string& out) {
  static const std::regex shape(R"([-d]rw[-x]r-[-x]r-[-x]   1 0        0        +[0-9]+ [A-Z][a-z]{2} [0-9]{2} )"
                                R"([0-9]{4} [0-9]{2}:[0-9]{2} (.*))");
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t lf = out.find('\n', at);
    const std::string line = out.substr(at, lf - at);
    std::smatch m;
    if (std::regex_match(line, m, shape))
      names.push_back(m[1]);
    else
      ADD_FAILURE() << "not an ls -l line: " << line;
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  return names;
}

class locale_fixture : public real_unzip {
 protected:
  // The locale alone decides, as LANG of a user's session; LOCPATH leads
  // to it where it is compiled for the test.
  std::vector<std::string> environment(const std::string& locale) {
    std::vector<std::string> settings{"LANG=" + locale};
    if (locale.find('_') != std::string::npos) {
      const fs::path compiled = compiled_locale(locale);
      if (compiled.empty()) return {};
      settings.push_back("LOCPATH=" + compiled.string());
    }
    return settings;
  }
  // Checks every name that a.zip lists, which holds `members` in their
  // order.
  void expect_every_name_to_reach_its_member(const std::vector<raw_member>& members,
                                             const std::vector<std::string>& settings) {
    const run_result listing = vexa_with({"list", "a.zip"}, settings);
    ASSERT_EQ(listing.exit_code, 0) << listing.err;
    const std::vector<std::string> names = names_in(listing.out);
    ASSERT_EQ(names.size(), members.size()) << listing.out;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::size_t first =
          static_cast<std::size_t>(std::find(names.begin(), names.end(), names[i]) - names.begin());
      write_file(dir / "out", "earlier");
      const run_result copied = vexa_with({"copyout", "a.zip", names[i], "out"}, settings);
      EXPECT_EQ(copied.exit_code, 0) << names[i];
      EXPECT_EQ(read_file(dir / "out"), members[first].bytes) << names[i];

      if (first != i) continue;
      std::vector<std::size_t> holders;
      for (std::size_t j = i; j < names.size(); ++j) {
        if (names[j] == names[i]) holders.push_back(j);
      }
      const bool one_stored_name = std::all_of(holders.begin(), holders.end(),
                                               [&](std::size_t j) { return members[j].name == members[i].name; });
      fs::copy_file(dir / "a.zip", dir / "w.zip", fs::copy_options::overwrite_existing);
      const run_result removed = vexa_with({"rm", "w.zip", names[i]}, settings);
      if (!one_stored_name) {
        EXPECT_EQ(removed.exit_code, 255) << names[i] << ": members of different stored names show it";
        EXPECT_EQ(read_file(dir / "w.zip"), read_file(dir / "a.zip")) << names[i];
        continue;
      }
      EXPECT_EQ(removed.exit_code, 0) << names[i];
      std::vector<std::string> left;
      for (std::size_t j = 0; j < names.size(); ++j) {
        if (names[j] != names[i]) left.push_back(names[j]);
      }
      EXPECT_EQ(names_in(vexa_with({"list", "w.zip"}, settings).out), left) << names[i];
    }
  }
};

class every_locale : public locale_fixture,
                     public testing::WithParamInterface<std::tuple<archive_case, std::string>> {};

TEST_P(every_locale, every_listed_name_reaches_the_member_listed_first_under_it) {
  const archive_case& archive = std::get<0>(GetParam());
  const std::vector<std::string> settings = environment(std::get<1>(GetParam()));
  if (settings.empty()) GTEST_SKIP() << "localedef cannot make " << std::get<1>(GetParam());
  ASSERT_NO_FATAL_FAILURE(write_raw_archive(dir / "a.zip", archive.members));
  expect_every_name_to_reach_its_member(archive.members, settings);
}

// unzip lacks LZMA, and the decoder reads such a member whatever the
// locale makes of its name.
class undecodable_in_every_locale : public locale_fixture, public testing::WithParamInterface<std::string> {};

TEST_P(undecodable_in_every_locale, reaches_members_that_unzip_cannot_decode) {
  const std::vector<std::string> settings = environment(GetParam());
  if (settings.empty()) GTEST_SKIP() << "localedef cannot make " << GetParam();
  static constexpr const char* script = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('Пр.txt', b'LZMA ' * 1000, zipfile.ZIP_LZMA)
    z.writestr('b.txt', b'deflated', zipfile.ZIP_DEFLATED))";
  ASSERT_EQ(run_program({"python3", "-c", script, (dir / "a.zip").string()}).exit_code, 0);
  std::string lzma;
  for (int i = 0; i < 1000; ++i) lzma += "LZMA ";
  expect_every_name_to_reach_its_member({{.name = "Пр.txt", .bytes = lzma}, {.name = "b.txt", .bytes = "deflated"}},
                                        settings);
}

INSTANTIATE_TEST_SUITE_P(archives, every_locale,
                         testing::Combine(testing::ValuesIn(archives), testing::ValuesIn(locales)),
                         [](const auto& info) {
                           std::string locale = std::get<1>(info.param);
                           std::replace_if(
                               locale.begin(), locale.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return std::get<0>(info.param).label + "_" + locale;
                         });

INSTANTIATE_TEST_SUITE_P(locales, undecodable_in_every_locale, testing::ValuesIn(locales), [](const auto& info) {
  std::string locale = info.param;
  std::replace_if(
      locale.begin(), locale.end(), [](char c) { return !std::isalnum(c); }, '_');
  return locale;
});

}  // namespace
