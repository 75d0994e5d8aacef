// vexa list through a stand-in unzip: what reaches unzip, what comes back,
// and how vexa ends.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include "vexa_fixture.hpp"

namespace {

// The count stays at 2 even where a test adds a single member; the expected output follows the
// member lines alone.
constexpr std::string_view unzip6_header = "Archive:  a.zip\nZip file size: 921 bytes, number of entries: 2\n";
constexpr std::string_view unzip6_totals = "2 files, 13 bytes uncompressed, 13 bytes compressed:  0.0%\n";

// Leaves off the line end, so that each test can choose CRLF, LF or none.
std::string member(std::string_view size, std::string_view date, std::string_view name) {
  return "-rw-r--r--  3.0 unx " + std::string(size) + " tx      567 defN " + std::string(date) + " 14:05 " +
         std::string(name);
}

// The caller pads size_field to eight places itself; a ten-digit size such as 5368709120 simply
// runs wider and moves the rest of the line.
std::string ls_line(std::string_view size_field, std::string_view date, std::string_view name) {
  return "-rw-r--r--   1 0        0        " + std::string(size_field) + " " + std::string(date) + " 14:05 " +
         std::string(name) + "\n";
}

using list_test = fake_unzip_test;

TEST_F(list_test, converts_unzip_6_listing_with_crlf_lines) {
  // 5368709120 is 5 GiB, more than 32 bits hold. The CR must not end up in the name, and the blank
  // inside "my notes.txt" must not end it.
  unzip_writes(std::string(unzip6_header) + member("3", "26-Dec-21", "my notes.txt") + "\r\n" +
               member("5368709120", "26-Jan-02", "big.bin") + "\r\n" + std::string(unzip6_totals));
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            ls_line("       3", "Dec 21 2026", "my notes.txt") + ls_line("5368709120", "Jan 02 2026", "big.bin"));
  EXPECT_EQ(r.err, "");
}

TEST_F(list_test, reads_dates_day_first_without_unzip_6s_heading) {
  // Without the "Zip file size" line, 17-Mar-03 is 17 March 2003. Read year first, as under
  // unzip6_header, it would be 3 March 2017.
  unzip_writes("Archive:  a.zip   921   2\n" + member("3", "17-Mar-03", "old.txt") + "\n");
  EXPECT_EQ(vexa({"list", "a.zip"}).out, ls_line("       3", "Mar 17 2003", "old.txt"));
}

TEST_F(list_test, converts_a_last_line_without_lf) {
  // The member "b" ends at end of input, yet its converted line must still get a newline.
  unzip_writes(std::string(unzip6_header) + member("1", "26-Dec-21", "a") + "\n" + member("2", "26-Dec-21", "b"));
  EXPECT_EQ(vexa({"list", "a.zip"}).out,
            ls_line("       1", "Dec 21 2026", "a") + ls_line("       2", "Dec 21 2026", "b"));
}

TEST_F(list_test, prints_a_name_past_1023_bytes_once_and_whole) {
  const std::string name = std::string(1500, 'n') + " tail with blanks";
  unzip_writes(std::string(unzip6_header) + member("1", "26-Dec-21", name) + "\n" + std::string(unzip6_totals));
  EXPECT_EQ(vexa({"list", "a.zip"}).out, ls_line("       1", "Dec 21 2026", name));
}

TEST_F(list_test, drops_a_line_over_256_kib_whole_and_goes_on) {
  // At 300 KiB the name alone passes the limit of 262144 bytes. The ten single letters at its end
  // match the ten fields of a member line, so a leftover tail handled as a line of its own could
  // pass for a member.
  const std::string huge = member("1", "26-Dec-21", std::string(300 * 1024, 'h') + " a b c d e f g h i j");
  unzip_writes(std::string(unzip6_header) + huge + "\n" + member("2", "26-Dec-21", "after") + "\n");
  EXPECT_EQ(vexa({"list", "a.zip"}).out, ls_line("       2", "Dec 21 2026", "after"));
}

TEST_F(list_test, survives_binary_garbage_and_nul_bytes) {
  std::string garbage;
  // Computed instead of random, so a failure repeats. The largest product, 199999 * 7919, is about
  // 1.58 billion and still fits in an int.
  for (int i = 0; i < 200000; ++i) garbage += static_cast<char>((i * 7919 + i / 13) & 0xff);
  // The explicit length 9 carries the NUL and "rest" into the listing; without it the string would
  // stop at "name". The output is expected to end the name at the NUL.
  unzip_writes(std::string(unzip6_header) + garbage + "\n" + member("4", "26-Dec-21", std::string("name\0rest", 9)) +
               "\n");
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.exit_code, 0);
  // Garbage may happen to produce lines of its own, so only the end of the output is checked, and
  // a failure shows just the last 200 bytes.
  EXPECT_TRUE(r.out.ends_with("Dec 21 2026 14:05 name\n")) << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
}

TEST_F(list_test, passes_unzips_messages_from_its_listing_on_to_standard_error) {
  const std::string messages =
      "[bad.zip]\n  End-of-central-directory signature not found.  Either this file is not\r\n"
      "  a zipfile, or it constitutes one disk of a multi-part archive.  In the\n";
  // "Empty zipfile." must be dropped as well, while the messages keep their bytes, including the
  // CR in the first one.
  unzip_writes("Archive:  bad.zip\n" + messages + "Empty zipfile.\n" + std::string(unzip6_totals));
  unzip_ends_with(9);
  const run_result r = vexa({"list", "bad.zip"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, messages) << "the heading and the totals are no messages";
  EXPECT_EQ(r.exit_code, 9);
}

TEST_F(list_test, passes_unzips_standard_error_through) {
  unzip_writes_to_stderr("zipinfo:  cannot find or open a.zip\n");
  unzip_ends_with(9);
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.err, "zipinfo:  cannot find or open a.zip\n");
  EXPECT_EQ(r.out, "");
}

class list_status : public fake_unzip_test, public testing::WithParamInterface<unzip_end_case> {};

TEST_P(list_status, follows_unzip) {
  const unzip_end_case c = GetParam();
  unzip_writes(std::string(unzip6_header) + member("1", "26-Dec-21", "kept") + "\n");
  unzip_ends_with(c.unzip_status);
  // A signal of 0 means that unzip exits normally with the status set above.
  if (c.signal) unzip_ends_by_signal(c.signal);
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.exit_code, c.vexa_status);
  EXPECT_EQ(r.out, ls_line("       1", "Dec 21 2026", "kept")) << "lines already written stay written";
}

// Each case gives unzip's status, its signal and the status expected of vexa. A 1 becomes 0; 2, 9
// and 11 pass unchanged; a signal gives 128 plus its number, so SIGKILL is 128 + 9 = 137 and
// SIGTERM 128 + 15 = 143.
INSTANTIATE_TEST_SUITE_P(statuses, list_status,
                         testing::Values(unzip_end_case{0, 0, 0}, unzip_end_case{1, 0, 0}, unzip_end_case{2, 0, 2},
                                         unzip_end_case{9, 0, 9}, unzip_end_case{11, 0, 11},
                                         unzip_end_case{0, SIGKILL, 137}, unzip_end_case{0, SIGTERM, 143}));

TEST_F(list_test, ends_255_when_unzip_is_not_on_path) {
  std::filesystem::remove(dir / "bin" / "unzip");
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(list_test, ends_255_when_the_listing_cannot_be_written) {
  unzip_writes(std::string(unzip6_header) + member("1", "26-Dec-21", "a") + "\n");
  run_options to_full_disk;
  // Writes to /dev/full fail with "no space left". No failing status is set for unzip here, so the
  // 255 comes from vexa's own output.
  to_full_disk.standard_output = "/dev/full";
  EXPECT_EQ(vexa({"list", "a.zip"}, to_full_disk).exit_code, 255);
}

TEST_F(list_test, ends_with_unzip_when_its_reader_goes_away) {
  // unzip outlives vexa here; as the subreaper this test can wait for it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  unzip_writes(std::string(unzip6_header) + member("1", "26-Dec-21", "again and again") + "\n");
  settings.push_back("FAKE_UNZIP_REPEAT=-1");
  settings.push_back("FAKE_UNZIP_PID=" + (dir / "unzip.pid").string());

  int ends[2];
  // Close-on-exec keeps stray copies of both ends out of vexa and unzip. A read end left open in
  // either would still count as a reader, and SIGPIPE would not come.
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const pid_t vexa_pid = spawn_program(vexa_argv({"list", "a.zip"}), with_fake({}), ends[1], 2);
  ::close(ends[1]);
  char some[4096];
  // Data must arrive before the read end is closed, which shows that vexa was already writing when
  // its reader went away.
  ASSERT_GT(::read(ends[0], some, sizeof some), 0);
  ::close(ends[0]);

  EXPECT_EQ(wait_program(vexa_pid).signal, SIGPIPE);
  // Vexa has been waited for first: with its parent dead, unzip passes to this process, the
  // subreaper, and only then can be waited for here.
  const pid_t unzip_pid = std::stoi(read_file(dir / "unzip.pid"));
  const run_result unzip = wait_program(unzip_pid);
  // 141 is 128 + 13, the status a shell gives when a command it ran died of SIGPIPE.
  EXPECT_TRUE(unzip.signal == SIGPIPE || unzip.exit_code == 141);
}

struct path_case {
  const char* archive;
  const char* unzip_sees;
};

// GoogleTest finds this by argument type and uses it to show the parameter as the quoted path.
void PrintTo(const path_case& c, std::ostream* os) { *os << '"' << c.archive << '"'; }

class archive_path : public fake_unzip_test, public testing::WithParamInterface<path_case> {};

TEST_P(archive_path, reaches_unzip_as_one_argument) {
  const path_case c = GetParam();
  EXPECT_EQ(vexa({"list", c.archive}).exit_code, 0);
  // Comparing the whole list shows that blanks and quotes neither split the path nor add to it.
  EXPECT_EQ(unzip_args(), (std::vector<std::string>{"-Z", "-l", c.unzip_sees}));
  EXPECT_EQ(unzip_fds(), (std::vector<std::string>{"0", "1", "2"})) << "nothing of vexa's leaks into unzip";
}

// A leading dash gets "./" in front, so unzip cannot take the path for an option; "/abs/-x.zip"
// starts with a slash and needs none. The "missing" names hold pattern characters but match no
// file, and go through unchanged.
INSTANTIATE_TEST_SUITE_P(paths, archive_path,
                         testing::Values(path_case{"a.zip", "a.zip"}, path_case{"my archive.zip", "my archive.zip"},
                                         path_case{"\"quoted\" 'too'.zip", "\"quoted\" 'too'.zip"},
                                         path_case{"-x.zip", "./-x.zip"}, path_case{"--", "./--"},
                                         path_case{"/abs/-x.zip", "/abs/-x.zip"},
                                         path_case{"missing[1].zip", "missing[1].zip"},
                                         path_case{"missing*.zip", "missing*.zip"}, path_case{"", ""}));

TEST_F(list_test, hands_a_pattern_path_over_as_an_open_descriptor) {
  for (const char* name : {"x[1].zip", "what?.zip", "st*r.zip", "-[1].zip"}) {
    // The file has to exist, since a pattern name without a file is handed over as it stands.
    write_file(dir / name, "PK");
    ASSERT_EQ(vexa({"list", name}).exit_code, 0) << name;
    const std::vector<std::string> args = unzip_args();
    ASSERT_EQ(args.size(), 3u) << name;
    ASSERT_TRUE(args[2].starts_with("/dev/fd/")) << args[2];
    // "/dev/fd/" is 8 characters long, so "/dev/fd/3" leaves "3". That number must be the one
    // descriptor unzip has open besides 0, 1 and 2.
    const std::string fd = args[2].substr(8);
    EXPECT_EQ(unzip_fds(), (std::vector<std::string>{"0", "1", "2", fd})) << name;
  }
}

}  // namespace
