// vexa list: through a stand-in unzip (what reaches unzip, what comes back,
// how vexa ends, hostile listings), and against the installed unzip on
// archives that zip, Python, jar and users make.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <set>

#include "listing_lines.hpp"
#include "real_unzip_fixture.hpp"
#include "vexa_fixture.hpp"

namespace {

// This two-line heading makes vexa read dates year first: under it 26-Dec-21 is listed as Dec 21
// 2026. The byte and entry counts in it need not fit the lines that follow; the tests here pair it
// with one member or several.
constexpr std::string_view unzip6_header = "Archive:  a.zip\nZip file size: 921 bytes, number of entries: 2\n";
constexpr std::string_view unzip6_totals = "2 files, 13 bytes uncompressed, 13 bytes compressed:  0.0%\n";

// One archive path as the user gives it, and the exact argument that unzip must then receive. The
// two differ only where the path starts with a dash.
struct path_case {
  const char* archive;
  const char* unzip_sees;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// path_case. The quotes keep the empty path visible in a failure message.
void PrintTo(const path_case& c, std::ostream* os) { *os << '"' << c.archive << '"'; }

using list = fake_unzip_test;

// The CR of each line must not end up in the name. Sizes are padded to eight columns, and
// 5368709120 (5 GiB, past 32 bits) has ten digits, so it has to widen its column rather than be
// cut or wrapped.
TEST_F(list, converts_unzip_6_listing_with_crlf_lines) {
  unzip_writes(std::string(unzip6_header) + member("3", "26-Dec-21", "my notes.txt") + "\r\n" +
               member("5368709120", "26-Jan-02", "big.bin") + "\r\n" + std::string(unzip6_totals));
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            file_line("       3", "Dec 21 2026", "my notes.txt") + file_line("5368709120", "Jan 02 2026", "big.bin"));
  EXPECT_EQ(r.err, "");
}

// The names of vexa's own are the central directory's, in its order; they
// stand for unzip's lines while a line and its entry agree on the member's
// sizes and method, and from the first that does not, unzip's stand.
TEST_F(list, shows_its_own_names_while_unzips_lines_are_its_entries) {
  // The literal is split after \x81 because b and e are hex digits and would be taken into the
  // escape; the x after \x84 is not one. The contents have different lengths, 1 and 2, so that a
  // line's size tells which entry it can belong to.
  write_raw_archive(dir / "a.zip", {{.name = "\x81"
                                             "ber",
                                     .bytes = "1"},
                                    {.name = "\x84x", .bytes = "22"}});
  // Both raw members are stored, so a line has to say stored as well to agree with its entry. The
  // case built with member() instead differs in the method alone.
  const auto line = [](std::string_view size, std::string_view name) {
    return stored_member(size, "23-Feb-26", name) + "\n";
  };
  const auto shown = [](std::string_view size, std::string_view name) {
    return file_line("       " + std::string(size), "Feb 26 2023", name);
  };
  const auto under = [](std::string locale) {
    run_options options;
    options.environment = {"LC_ALL=" + locale};
    return options;
  };
  const std::string unzip_first =
      "\xfc"
      "ber";
  const std::string unzip_second = "\xe4x";
  struct listing_case {
    std::string lines;
    std::string locale;
    std::string shown;
  };
  // In the fourth case the line of size 1 agrees with the first entry and gets vexa's name. Size 3
  // then meets an entry of size 2, so unzip's name stands, and it still stands for the third line,
  // although that one has size 2. The last case ends before the second entry, which takes nothing
  // from the line that did agree.
  const listing_case cases[] = {
      {line("1", unzip_first) + line("2", unzip_second), "C.UTF-8", shown("1", "über") + shown("2", "äx")},
      {line("1", unzip_first) + line("2", unzip_second), "C", shown("1", unzip_first) + shown("2", unzip_second)},
      // unzip skipped the first member, or read another archive
      {line("2", unzip_second), "C.UTF-8", shown("2", unzip_second)},
      {line("1", unzip_first) + line("3", unzip_second) + line("2", unzip_second), "C.UTF-8",
       shown("1", "über") + shown("3", unzip_second) + shown("2", unzip_second)},
      {member("1", "23-Feb-26", unzip_first) + "\n", "C.UTF-8", shown("1", unzip_first)},  // deflated, it says
      {line("1", unzip_first), "C.UTF-8", shown("1", "über")},
  };
  for (const listing_case& c : cases) {
    unzip_writes(std::string(unzip6_header) + c.lines + std::string(unzip6_totals));
    EXPECT_EQ(vexa({"list", "a.zip"}, under(c.locale)).out, c.shown) << c.lines;
  }
}

// A writer that puts a new archive in place after vexa opened the old one:
// unzip, handed the descriptor that vexa locked, lists the old one, and
// vexa's own names are of it; its messages name the archive as given.
TEST_F(list, unzip_reads_the_file_that_vexa_opened) {
  // Both archives hold one member of one byte, so size and method agree with either. Only the name
  // can show which archive was read.
  write_raw_archive(dir / "a.zip", {{.name = "\x81"
                                             "ber",
                                     .bytes = "1"}});
  write_raw_archive(dir / "new.zip", {{.name = "\x8e"
                                               "x",
                                       .bytes = "1"}});
  // The path of the real unzip is looked up before the script below takes its place on PATH. The
  // output ends in a line feed, which is why the script is built from all but its last character.
  const std::string real_unzip = run_program({"sh", "-c", "command -v unzip"}).out;
  if (real_unzip.empty()) GTEST_SKIP() << "needs unzip";
  std::filesystem::remove(dir / "bin" / "unzip");
  // Renaming over a.zip changes what the name leads to, while a descriptor opened earlier still
  // reads the old file. With exec, the real unzip takes over the script's process along with its
  // arguments and open descriptors.
  write_file(dir / "bin" / "unzip",
             "#!/bin/sh\nmv new.zip a.zip && exec " + real_unzip.substr(0, real_unzip.size() - 1) + " \"$@\"\n");
  std::filesystem::permissions(dir / "bin" / "unzip", std::filesystem::perms::owner_all);
  // The script names new.zip and a.zip without a folder, so the run has to start in the test's
  // directory. PATH puts the script ahead of any installed unzip and still leads to sh and mv.
  run_options options;
  options.environment = {"LC_ALL=C.UTF-8", "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin"};
  options.working_directory = dir.path();
  const run_result listed = run_program(vexa_argv({"list", "a.zip"}), options);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_TRUE(
      listed.out.ends_with(" \xc3\xbc"
                           "ber\n"))
      << listed.out;

  // The first run moved new.zip away, so it has to be written again: without it mv would fail, and
  // the && would keep unzip from starting at all.
  write_file(dir / "new.zip", "no archive");
  write_file(dir / "a.zip", "no archive either");
  const run_result refused = run_program(vexa_argv({"list", "a.zip"}), options);
  EXPECT_EQ(refused.exit_code, 9);
  EXPECT_NE(refused.err.find("cannot find zipfile directory in one of a.zip or\n          a.zip.zip, and cannot "
                             "find a.zip.ZIP, period."),
            std::string::npos)
      << refused.err;
  // unzip was handed a descriptor, so its own message would name that path; the user must see only
  // the name that was typed.
  EXPECT_EQ(refused.err.find("/dev/fd/"), std::string::npos) << refused.err;
}

// With a heading of one line the same field is read the other way round: 17-Mar-03 is Mar 17 2003,
// not a day in 2017.
TEST_F(list, reads_dates_day_first_without_unzip_6s_heading) {
  unzip_writes("Archive:  a.zip   921   2\n" + member("3", "17-Mar-03", "old.txt") + "\n");
  EXPECT_EQ(vexa({"list", "a.zip"}).out, file_line("       3", "Mar 17 2003", "old.txt"));
}

// The second member ends at the end of input instead of at a line feed. It must still be listed,
// and vexa supplies the missing LF.
TEST_F(list, converts_a_last_line_without_lf) {
  unzip_writes(std::string(unzip6_header) + member("1", "26-Dec-21", "a") + "\n" + member("2", "26-Dec-21", "b"));
  EXPECT_EQ(vexa({"list", "a.zip"}).out,
            file_line("       1", "Dec 21 2026", "a") + file_line("       2", "Dec 21 2026", "b"));
}

// The name is 1517 bytes long, 1500 letters and a tail of 17. Comparing the whole output catches
// both a cut name and a remainder printed as a second line.
TEST_F(list, prints_a_name_past_1023_bytes_once_and_whole) {
  const std::string name = std::string(1500, 'n') + " tail with blanks";
  unzip_writes(std::string(unzip6_header) + member("1", "26-Dec-21", name) + "\n" + std::string(unzip6_totals));
  EXPECT_EQ(vexa({"list", "a.zip"}).out, file_line("       1", "Dec 21 2026", name));
}

// The ten single letters at the end give the tail enough blank-separated words to resemble a line
// of its own, should the long line be dropped only in part. The member after it shows that reading
// resumes at the next line feed.
TEST_F(list, drops_a_line_over_256_kib_whole_and_goes_on) {
  const std::string huge = member("1", "26-Dec-21", std::string(300 * 1024, 'h') + " a b c d e f g h i j");
  unzip_writes(std::string(unzip6_header) + huge + "\n" + member("2", "26-Dec-21", "after") + "\n");
  EXPECT_EQ(vexa({"list", "a.zip"}).out, file_line("       2", "Dec 21 2026", "after"));
}

// The garbage comes from a fixed formula, so a failure repeats with the same bytes. The products
// stay below 2^31: 200000 * 7919 is about 1.58 billion.
TEST_F(list, survives_binary_garbage_and_nul_bytes) {
  std::string garbage;
  for (int i = 0; i < 200000; ++i) garbage += static_cast<char>((i * 7919 + i / 13) & 0xff);
  // The explicit length 9 keeps the NUL and what follows it in the string. In the listing the name
  // ends at the NUL, as "name".
  unzip_writes(std::string(unzip6_header) + garbage + "\n" + member("4", "26-Dec-21", std::string("name\0rest", 9)) +
               "\n");
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out.ends_with("Dec 21 2026 14:05 name\n")) << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
}

// Only lines that are neither heading, totals nor the note of an empty zipfile count as messages.
// They go to standard error byte for byte, so the CR in the first line has to survive, unlike the
// CR of a member line.
TEST_F(list, passes_unzips_messages_from_its_listing_on_to_standard_error) {
  const std::string messages =
      "[bad.zip]\n  End-of-central-directory signature not found.  Either this file is not\r\n"
      "  a zipfile, or it constitutes one disk of a multi-part archive.  In the\n";
  unzip_writes("Archive:  bad.zip\n" + messages + "Empty zipfile.\n" + std::string(unzip6_totals));
  unzip_ends_with(9);
  const run_result r = vexa({"list", "bad.zip"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, messages) << "the heading and the totals are no messages";
  EXPECT_EQ(r.exit_code, 9);
}

TEST_F(list, passes_unzips_standard_error_through) {
  unzip_writes_to_stderr("zipinfo:  cannot find or open a.zip\n");
  unzip_ends_with(9);
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.err, "zipinfo:  cannot find or open a.zip\n");
  EXPECT_EQ(r.out, "");
}

// Each case gives unzip's exit status, the signal that ends it (0 for none) and the status vexa
// must end with.
class list_status : public fake_unzip_test, public testing::WithParamInterface<unzip_end_case> {};

TEST_P(list_status, follows_unzip) {
  const unzip_end_case c = GetParam();
  unzip_writes(std::string(unzip6_header) + member("1", "26-Dec-21", "kept") + "\n");
  unzip_ends_with(c.unzip_status);
  if (c.signal) unzip_ends_by_signal(c.signal);
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.exit_code, c.vexa_status);
  EXPECT_EQ(r.out, file_line("       1", "Dec 21 2026", "kept")) << "lines already written stay written";
}

// Status 1, unzip's warning, counts as success and becomes 0; the other statuses here pass
// through. A signal becomes 128 plus its number, as in a shell: SIGKILL is 9 and gives 137,
// SIGTERM is 15 and gives 143.
INSTANTIATE_TEST_SUITE_P(statuses, list_status,
                         testing::Values(unzip_end_case{0, 0, 0}, unzip_end_case{1, 0, 0}, unzip_end_case{2, 0, 2},
                                         unzip_end_case{9, 0, 9}, unzip_end_case{11, 0, 11},
                                         unzip_end_case{0, SIGKILL, 137}, unzip_end_case{0, SIGTERM, 143}));

TEST_F(list, ends_255_when_unzip_is_not_on_path) {
  std::filesystem::remove(dir / "bin" / "unzip");
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// Writes to /dev/full fail for lack of space. A listing this short can sit in a buffer until the
// end, so the final flush has to be checked too. unzip itself ends well here, so the 255 is due to
// the failed write.
TEST_F(list, ends_255_when_the_listing_cannot_be_written) {
  unzip_writes(std::string(unzip6_header) + member("1", "26-Dec-21", "a") + "\n");
  run_options to_full_disk;
  to_full_disk.standard_output = "/dev/full";
  EXPECT_EQ(vexa({"list", "a.zip"}, to_full_disk).exit_code, 255);
}

TEST_F(list, ends_with_unzip_when_its_reader_goes_away) {
  // unzip outlives vexa here; as the subreaper this test can wait for it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // The listing has to go on until a broken pipe stops it; a finite one could fit into the pipe's
  // buffer and let both programs end normally. The pid file is how the test learns of a process
  // that it did not start itself.
  unzip_writes(std::string(unzip6_header) + member("1", "26-Dec-21", "again and again") + "\n");
  settings.push_back("FAKE_UNZIP_REPEAT=-1");
  settings.push_back("FAKE_UNZIP_PID=" + (dir / "unzip.pid").string());

  // Close-on-exec keeps vexa and unzip from inheriting the read end. If either held it, the pipe
  // would still have a reader after the test closes its own, and no SIGPIPE would come.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const pid_t vexa_pid = spawn_program(vexa_argv({"list", "a.zip"}), with_fake({}), ends[1], 2);
  ::close(ends[1]);
  char some[4096];
  // Waiting for the first bytes makes sure that both programs are running and writing before the
  // reader goes away.
  ASSERT_GT(::read(ends[0], some, sizeof some), 0);
  ::close(ends[0]);

  // vexa must die by the signal itself, not turn the failed write into an exit status of its own.
  EXPECT_EQ(wait_program(vexa_pid).signal, SIGPIPE);
  const pid_t unzip_pid = std::stoi(read_file(dir / "unzip.pid"));
  // This works only because the orphaned unzip is handed to the test as its subreaper. An exit
  // code of 141 is 128 plus SIGPIPE's 13, the way a shell reports that signal.
  const run_result unzip = wait_program(unzip_pid);
  // By its broken pipe, or by vexa's end, whichever reaches it first.
  EXPECT_TRUE(unzip.signal == SIGPIPE || unzip.exit_code == 141 || unzip.signal == SIGKILL) << unzip.signal;
}

class list_archive_path : public fake_unzip_test, public testing::WithParamInterface<path_case> {};

TEST_P(list_archive_path, reaches_unzip_as_one_argument) {
  const path_case c = GetParam();
  EXPECT_EQ(vexa({"list", c.archive}).exit_code, 0);
  EXPECT_EQ(unzip_args(), (std::vector<std::string>{"-Z", "-l", c.unzip_sees}));
  EXPECT_EQ(unzip_fds(), (std::vector<std::string>{"0", "1", "2"})) << "nothing of vexa's leaks into unzip";
}

INSTANTIATE_TEST_SUITE_P(paths, list_archive_path,
                         testing::Values(path_case{"a.zip", "a.zip"}, path_case{"my archive.zip", "my archive.zip"},
                                         path_case{"\"quoted\" 'too'.zip", "\"quoted\" 'too'.zip"},
                                         path_case{"-x.zip", "./-x.zip"}, path_case{"--", "./--"},
                                         path_case{"/abs/-x.zip", "/abs/-x.zip"}, path_case{"", ""}));

// A name that unzip would read as a pattern reaches it only as the file
// it names; where there is none, unzip is never started.
TEST_F(list, never_hands_unzip_a_pattern_that_names_no_file) {
  // Since unzip does not run, vexa itself gives the message in zipinfo's words, with the three
  // names that unzip would try. For "missing?" these are missing?, missing?.zip and missing?.ZIP.
  for (const char* name : {"missing[1].zip", "missing*.zip", "missing?"}) {
    const run_result r = vexa({"list", name});
    EXPECT_EQ(r.exit_code, 9) << name;
    EXPECT_EQ(r.err,
              "zipinfo:  cannot find or open " + std::string(name) + ", " + name + ".zip or " + name + ".ZIP.\n");
    EXPECT_FALSE(unzip_ran()) << name;
  }
}

TEST_F(list, hands_a_pattern_path_over_as_an_open_descriptor) {
  for (const char* name : {"x[1].zip", "what?.zip", "st*r.zip", "-[1].zip"}) {
    write_file(dir / name, "PK");
    ASSERT_EQ(vexa({"list", name}).exit_code, 0) << name;
    const std::vector<std::string> args = unzip_args();
    ASSERT_EQ(args.size(), 3u) << name;
    ASSERT_TRUE(args[2].starts_with("/dev/fd/")) << args[2];
    // "/dev/fd/" is eight characters long, so the rest is the descriptor's number. That descriptor
    // has to be open in unzip for the path to lead anywhere, and it is the only one allowed beyond
    // the standard three.
    const std::string fd = args[2].substr(8);
    EXPECT_EQ(unzip_fds(), (std::vector<std::string>{"0", "1", "2", fd})) << name;
  }
}

// The number of times a chunk of about 1 MiB is repeated. A vexa that kept the whole listing would
// grow by some 127 MiB, far past the 8 MiB allowed below.
constexpr long input_mib = 128;
// The most that vexa may grow by from a listing of 1 MiB to one of 128.
constexpr long growth_kib = 8 * 1024;

// A spawned child's peak is at least its parent's resident size at the
// spawn (the kernel keeps the high-water mark across exec), and a test
// runner under the sanitizers is large: so the peak for the long listing is
// weighed against the peak for a short one.
class list_faults : public fake_unzip_test {
 protected:
  run_result list_repeated(long times) {
    std::vector<std::string> saved = settings;
    settings.push_back("FAKE_UNZIP_REPEAT=" + std::to_string(times));
    run_result r = vexa({"list", "a.zip"});
    settings = std::move(saved);
    return r;
  }
  long growth_of_peak() { return list_repeated(input_mib).peak_kib - list_repeated(1).peak_kib; }
};

// The fixed seed makes every run use the same bytes. Random bytes need not form any member line,
// so the test asks only for a normal end, bounded memory and well-formed lines in whatever is
// printed.
TEST_F(list_faults, random_bytes_give_an_ordinary_end_and_bounded_memory) {
  std::mt19937 random(7);
  std::string chunk(1 << 20, '\0');
  for (char& c : chunk) c = static_cast<char>(random());
  unzip_writes("Archive:  a.zip\nZip file size: 1 bytes, number of entries: 1\n" + chunk);
  const run_result r = list_repeated(input_mib);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_LT(growth_of_peak(), growth_kib);
  std::size_t at = 0;
  while (at < r.out.size()) {
    const std::size_t lf = r.out.find('\n', at);
    ASSERT_NE(lf, std::string::npos) << "every line ends in LF";
    // The first half of the condition covers an empty line; at the very start of the output, lf -
    // 1 would otherwise wrap around.
    ASSERT_TRUE(lf == at || r.out[lf - 1] != '\r') << "no CR before it";
    at = lf + 1;
  }
}

// The chunk holds no line feed, so its repeats join into a single line of about 128 MiB. It has to
// be thrown away as it arrives, and reaching the end of input must not turn its remainder into a
// member.
TEST_F(list_faults, one_line_without_end_is_dropped_in_bounded_memory) {
  unzip_writes(std::string(1 << 20, 'a') + " " + std::string(1 << 10, 'b') + "   ");
  const run_result r = list_repeated(input_mib);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_LT(growth_of_peak(), growth_kib);
}

namespace fs = std::filesystem;

// Five folders of 200 letters with their slashes make 1005 bytes, and the last part adds 159, 1164
// in all. The whole is past 1023 bytes while each part stays below 255, the usual limit for one
// file name.
const std::string long_name = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c') + "/" +
                              std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(150, 'f') +
                              " last.txt";

using list_real_unzip = real_unzip;

// The date is taken before the archive is made and again after the listing, and either is
// accepted, so a run across midnight does not fail.
TEST_F(list_real_unzip, lists_every_member_whole_with_size_and_todays_date) {
  const std::time_t before = std::time(nullptr);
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
  EXPECT_EQ(members.size(), expected.size()) << r.out.substr(0, 2000);
  for (const auto& [name, kind_size] : expected) {
    const auto found = members.find(name);
    // This has to be an ASSERT: the lines after it dereference `found`, which is the end iterator
    // if the name is absent.
    ASSERT_NE(found, members.end()) << name.substr(0, 80);
    EXPECT_EQ(found->second.directory, kind_size.first) << name;
    EXPECT_EQ(found->second.size, kind_size.second) << name;
    EXPECT_TRUE(today.count(found->second.date)) << found->second.date;
  }
}

TEST_F(list_real_unzip, lists_exactly_the_archive_named_by_a_pattern_path) {
  make_archive(dir / "x1.zip", {{"wrong.txt", "x1"}});
  make_archive(dir / "x[1].zip", {{"right.txt", "x[1]"}});
  make_archive(dir / "-dash.zip", {{"dash.txt", "-"}});
  make_archive(dir / "my archive.zip", {{"blank.txt", " "}});
  const std::pair<const char*, const char*> cases[] = {
      {"x[1].zip", "right.txt"}, {"x?.zip", "wrong.txt"}, {"-dash.zip", "dash.txt"}, {"my archive.zip", "blank.txt"}};
  write_file(dir / "x?.zip", read_file(dir / "x1.zip"));
  for (auto [archive, member] : cases) {
    const run_result r = vexa({"list", archive});
    EXPECT_EQ(r.exit_code, 0) << archive << r.err;
    const auto members = parse_listing(r.out);
    EXPECT_EQ(members.size(), 1u) << archive;
    EXPECT_TRUE(members.count(member)) << archive << ": " << r.out;
  }
}

// Each pattern matches at least one archive that exists: x[1].zip matches x1.zip, b*.zip all four
// of the others, and br?.zip matches br1.zip. None is the name of a file, so each must fail as a
// missing archive does.
TEST_F(list_real_unzip, a_pattern_path_never_lists_what_it_matches) {
  make_archive(dir / "x1.zip", {{"wrong.txt", "x1"}});
  for (const char* name : {"b1.zip", "b2.zip", "bb.zip", "br1.zip"})
    make_archive(dir / name, {{"only-in-br1.txt", name}});
  for (const char* pattern : {"x[1].zip", "b*.zip", "br?.zip"}) {
    const run_result r = vexa({"list", pattern});
    EXPECT_EQ(r.exit_code, 9) << pattern;
    EXPECT_EQ(r.out, "") << pattern;
    EXPECT_NE(r.err.find(std::string("cannot find or open ") + pattern), std::string::npos) << pattern << ": " << r.err;
  }
  // The member does exist in br1.zip, so a match would show as copied bytes. Instead copyout gives
  // unzip's 9 and leaves the target empty, without its earlier content.
  write_file(dir / "o.txt", "earlier");
  EXPECT_EQ(vexa({"copyout", "br?.zip", "only-in-br1.txt", "o.txt"}).exit_code, 9);
  EXPECT_EQ(read_file(dir / "o.txt"), "");
  // unzip's own search, NAME.zip after NAME, holds for a pattern too.
  make_archive(dir / "y[1].zip", {{"right.txt", "y[1]"}});
  EXPECT_TRUE(parse_listing(vexa({"list", "y[1]"}).out).count("right.txt"));
}

// unzip's heading names the archive; a line feed in that name must not make
// a message of the heading's second line.
TEST_F(list_real_unzip, an_archive_name_with_a_line_feed_lists_as_any_other) {
  make_archive(dir / "two\nlines.zip", {{"a.txt", "a"}});
  const run_result r = vexa({"list", "two\nlines.zip"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(parse_listing(r.out).count("a.txt")) << r.out;
}

TEST_F(list_real_unzip, reports_empty_damaged_and_missing_archives) {
  // An end-of-central-directory record alone, a signature of 4 bytes and 18 zero bytes, is a valid
  // archive with no members.
  write_file(dir / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  write_file(dir / "damaged.zip", "this is not a zip archive, or is it one disk of a multi-part archive?\n");
  const std::pair<const char*, int> cases[] = {{"empty.zip", 0}, {"damaged.zip", 9}, {"missing.zip", 9}};
  for (auto [archive, status] : cases) {
    const run_result r = vexa({"list", archive});
    EXPECT_EQ(r.exit_code, status) << archive;
    EXPECT_EQ(r.out, "") << archive << ": unzip's messages are not members";
    if (status == 0) {
      EXPECT_EQ(r.err, "") << archive;
    }
  }
  // unzip writes these words to its standard output; they reach ours.
  EXPECT_NE(vexa({"list", "damaged.zip"}).err.find("End-of-central-directory signature not found"), std::string::npos);
  EXPECT_NE(vexa({"list", "missing.zip"}).err.find("cannot find or open missing.zip"), std::string::npos);
}

// The listing of the same archive without the extra bytes is the yardstick: the members must come
// out identical, and only the warning on standard error may differ.
TEST_F(list_real_unzip, passes_unzips_warning_on_and_lists_the_members_as_ever) {
  make_archive(dir / "inner.zip", {{"a.txt", "hello\n"}, {"b/", ""}});
  const run_result plain = vexa({"list", "inner.zip"});
  EXPECT_EQ(plain.err, "") << "a good archive gives no words";
  // Four bytes before the first member, as a jmod has.
  write_file(dir / "lead.zip", std::string("JM\x01\x00", 4) + read_file(dir / "inner.zip"));
  const run_result r = vexa({"list", "lead.zip"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_NE(r.err.find("4 extra bytes at beginning or within zipfile"), std::string::npos) << r.err;
}

constexpr int ms_dos = 0;
constexpr int unix_system = 3;
// The upper 16 bits of a member's external attributes hold its Unix mode, here a regular file with
// rw-r--r--.
constexpr unsigned long unix_file = 0100644ul << 16;
// The mode of a directory with rwxr-xr-x, and in the low half 0x10, the MS-DOS directory
// attribute.
constexpr unsigned long unix_folder = (040755ul << 16) | 0x10;

using list_foreign_archive = real_unzip;

// The slash alone must decide. META-INF/ and com/ carry no mode at all, and com/example/ even
// claims to be a regular file, yet all three are folders.
TEST_F(list_foreign_archive, lists_a_folder_for_every_name_ending_in_a_slash) {
  ASSERT_NO_FATAL_FAILURE(
      make_zipfile_archive(dir / "a.zip", {{"META-INF/", "", ms_dos, 0},
                                           {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n", ms_dos, 0},
                                           {"com/", "", unix_system, 0},
                                           {"com/example/", "", unix_system, unix_file},
                                           {"real folder/", "", unix_system, unix_folder},
                                           {"com/example/App.class", "\xca\xfe\xba\xbe", unix_system, unix_file},
                                           {"no mode.txt", "plain", ms_dos, 0}}));
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto members = parse_listing(r.out);
  const std::map<std::string, bool> expected{
      {"META-INF/", true},    {"META-INF/MANIFEST.MF", false},  {"com/", true},        {"com/example/", true},
      {"real folder/", true}, {"com/example/App.class", false}, {"no mode.txt", false}};
  ASSERT_EQ(members.size(), expected.size()) << r.out;
  for (const auto& [name, directory] : expected) {
    ASSERT_TRUE(members.count(name)) << name;
    EXPECT_EQ(members.at(name).directory, directory) << name;
    EXPECT_EQ(members.at(name).date, "Feb 26 2023") << name;
  }
}

// Every member line of `archive` as its name, and whether it is a folder.
std::vector<std::pair<std::string, bool>> listed_in_order(const std::string& out) {
  std::vector<std::pair<std::string, bool>> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t lf = out.find('\n', at);
    const std::string line = out.substr(at, lf - at);
    at = lf + 1;
    // The name starts after the fixed fields and the date and time.
    std::size_t name_at = 0;
    // Nine fields stand before the name: mode, links, owner, group, size, month, day, year and
    // time. Each pass steps over one field and the blanks after it, so blanks inside the name are
    // kept.
    for (int fields = 0; fields < 9 && name_at != std::string::npos; ++fields) {
      name_at = line.find_first_not_of(' ', line.find(' ', name_at));
    }
    lines.emplace_back(line.substr(name_at), line.starts_with('d'));
  }
  return lines;
}

// jar runs inside the tree, so the members are stored as com/... without the path of the test's
// directory. META-INF/ is not in the tree; jar adds it.
TEST_F(list_foreign_archive, lists_the_folders_of_a_jar_made_by_jar) {
  if (std::system("command -v jar >/dev/null 2>&1") != 0) GTEST_SKIP() << "no jar on this machine";
  fs::create_directories(dir / "tree/com/example");
  write_file(dir / "tree/com/example/A.txt", "a");
  const run_result made = run_program({"jar", "cf", (dir / "t.jar").string(), "com"}, in(dir / "tree"));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto members = parse_listing(vexa({"list", "t.jar"}).out);
  for (const char* folder : {"META-INF/", "com/", "com/example/"}) {
    ASSERT_TRUE(members.count(folder)) << folder;
    EXPECT_TRUE(members.at(folder).directory) << folder;
  }
  EXPECT_FALSE(members.at("com/example/A.txt").directory);
}

TEST_F(list_foreign_archive, lists_the_folders_of_the_jars_on_this_machine) {
  std::vector<fs::path> jars;
  for (const char* folder : {"/usr/share/java", "/usr/share/maven/lib"}) {
    // With an error_code, a folder that does not exist gives an empty iteration instead of an
    // exception.
    std::error_code missing;
    // Symbolic links are skipped, since they often lead to a jar in the same folder, and 40 jars
    // at most keep the test short.
    for (const auto& entry : fs::directory_iterator(folder, missing))
      if (entry.path().extension() == ".jar" && !entry.is_symlink() && jars.size() < 40) jars.push_back(entry.path());
  }
  if (jars.empty()) GTEST_SKIP() << "no jars on this machine";
  std::size_t folders = 0;
  for (const fs::path& jar : jars) {
    const run_result r = vexa({"list", jar.string()});
    EXPECT_EQ(r.exit_code, 0) << jar;
    // unzip -Z -1 prints one name per line, so its line feeds count the members independently of
    // vexa.
    const run_result names = run_program({"unzip", "-Z", "-1", jar.string()});
    std::size_t expected_lines = 0;
    for (char c : names.out) expected_lines += c == '\n';
    // The lines are kept as a sequence because a jar may store one name twice; the map from
    // parse_listing would merge the two and the count would fall short.
    const auto lines = listed_in_order(r.out);
    EXPECT_EQ(lines.size(), expected_lines) << jar;
    for (const auto& [name, directory] : lines) {
      EXPECT_EQ(directory, name.ends_with('/')) << jar << ": " << name;
      folders += directory;
    }
  }
  // Without a single folder among the jars the check of the slashes would have proved little.
  EXPECT_GT(folders, 0u);
}

using list_encrypted_member = encrypted_member;

// Names and sizes stand in the central directory, which this encryption leaves readable, so
// listing needs no password. The sizes are those of the contents before compression and
// encryption.
TEST_F(list_encrypted_member, is_listed_like_any_other) {
  const run_result r = vexa_with({"list", "a.zip"}, {});
  EXPECT_EQ(r.exit_code, 0);
  const auto members = parse_listing(r.out);
  ASSERT_EQ(members.size(), 2u) << r.out;
  EXPECT_EQ(members.at("secret.txt").size, "11");
  EXPECT_EQ(members.at("open.txt").size, "5");
}

}  // namespace
