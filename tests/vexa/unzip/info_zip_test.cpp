// How vexa starts unzip: without the user's default options,
// whatever the user has set, and never leaving one behind when vexa is
// interrupted.
#include "vexa/unzip/info_zip.hpp"

#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <thread>

#include "real_unzip_fixture.hpp"
#include "vexa_fixture.hpp"

namespace {

// Feeds unzip_environment a null-terminated array like environ. The entries are taken by value
// because the array needs writable strings that live until the result has been copied.
std::vector<std::string> kept_names(std::vector<std::string> entries) {
  std::vector<char*> pointers;
  // The loop has to go by reference: pointers into copies would dangle after each turn.
  for (auto& entry : entries) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  std::vector<std::string> kept;
  for (char* entry : unzip_environment(pointers.data()))
    if (entry) kept.emplace_back(entry);
  return kept;
}

TEST(unzip_environment, drops_exactly_unzips_option_variables) {
  // The name must match as a whole, so UNZIPX, XUNZIP and the lower-case unzip stay, while UNZIP
  // without an equals sign goes too. ZIP and ZIPOPT are zip's variables and stay. The comparison
  // also holds the order of what is kept.
  const std::vector<std::string> environment{"PATH=/bin",     "UNZIP=-a",    "UNZIPOPT=-C", "ZIPINFO=-T",
                                             "ZIPINFOOPT=-T", "ZIP=-r",      "ZIPOPT=-9",   "LANG=C.UTF-8",
                                             "TZ=UTC",        "UNZIPX=kept", "XUNZIP=kept", "ZIP_HOME=kept",
                                             "UNZIP",         "unzip=kept",  "=odd"};
  EXPECT_EQ(kept_names(environment),
            (std::vector<std::string>{"PATH=/bin", "ZIP=-r", "ZIPOPT=-9", "LANG=C.UTF-8", "TZ=UTC", "UNZIPX=kept",
                                      "XUNZIP=kept", "ZIP_HOME=kept", "unzip=kept", "=odd"}));
}

class info_zip_start : public fake_unzip_test {
 protected:
  std::vector<std::string> unzip_environment() const { return lines_of(dir / "unzip.env"); }

  // Starts vexa with a stand-in unzip that waits to be signalled, and
  // returns once the stand-in runs.
  pid_t vexa_with_waiting_unzip(const std::vector<std::string>& args) {
    settings.push_back("FAKE_UNZIP_WAIT=1");
    settings.push_back("FAKE_UNZIP_PID=" + (dir / "unzip.pid").string());
    const pid_t pid = spawn_program(vexa_argv(args), with_fake({}), 2, 2);
    // Waits about ten seconds at most, and then returns without a failure, so the caller has to
    // check that the pid file is there.
    for (int tries = 0; !std::filesystem::exists(dir / "unzip.pid") && tries < 10000; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pid;
  }
  pid_t unzip_pid() const { return std::stoi(read_file(dir / "unzip.pid")); }
};

TEST_F(info_zip_start, hands_unzip_the_environment_without_the_users_options) {
  run_options options;
  options.environment = {"UNZIP=-a",
                         "UNZIPOPT=-C",
                         "ZIPINFO=-T",
                         "ZIPINFOOPT=-T",
                         "LANG=C.UTF-8",
                         "TZ=Europe/Berlin",
                         "VEXA_UNRELATED=still here"};
  // The setting stays for both requests, and the record is read right after each run, before the
  // next one starts.
  settings.push_back("FAKE_UNZIP_ENV=" + (dir / "unzip.env").string());
  for (const std::vector<std::string>& request :
       {std::vector<std::string>{"list", "a.zip"}, std::vector<std::string>{"copyout", "a.zip", "m", "dest"}}) {
    ASSERT_EQ(vexa(request, options).exit_code, 0) << request[0];
    const std::vector<std::string> seen = unzip_environment();
    for (const char* name : {"UNZIP=", "UNZIPOPT=", "ZIPINFO=", "ZIPINFOOPT="})
      for (const std::string& entry : seen) EXPECT_FALSE(entry.starts_with(name)) << request[0] << ": " << entry;
    for (const char* entry : {"LANG=C.UTF-8", "TZ=Europe/Berlin", "VEXA_UNRELATED=still here"})
      EXPECT_NE(std::find(seen.begin(), seen.end(), entry), seen.end()) << request[0] << ": " << entry;
    // The exact value matters: unzip gets the PATH that vexa was given, with nothing added.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "PATH=" + (dir / "bin").string()), seen.end()) << request[0];
  }
}

TEST_F(info_zip_start, passes_an_interruption_on_and_ends_by_it) {
  // Whatever outlives vexa becomes this test's child, to be found and reaped.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const std::vector<std::string>& request :
         {std::vector<std::string>{"list", "a.zip"}, std::vector<std::string>{"copyout", "a.zip", "m", "dest"}}) {
      // A pid file left from the round before would end the wait at once and hand this round the
      // pid of a process already gone.
      std::filesystem::remove(dir / "unzip.pid");
      const pid_t vexa_pid = vexa_with_waiting_unzip(request);
      ASSERT_TRUE(std::filesystem::exists(dir / "unzip.pid")) << request[0];
      const pid_t unzip = unzip_pid();
      ASSERT_EQ(::kill(vexa_pid, signal), 0);
      // Ending by the signal, and not with a status such as 130, lets whoever started vexa see
      // that it was interrupted.
      EXPECT_EQ(wait_program(vexa_pid).signal, signal) << request[0] << ", signal " << signal;
      // vexa reaped unzip before it ended: no such process is left.
      EXPECT_NE(::kill(unzip, 0), 0) << request[0] << ", signal " << signal;
      if (::kill(unzip, 0) == 0) {
        ::kill(unzip, SIGKILL);
        wait_program(unzip);
      }
    }
  }
}

using info_zip_user_options = user_environment;

TEST_F(info_zip_user_options, the_users_unzip_options_change_nothing) {
  const std::string text = "line one\r\nline two\r\n";
  // Each member is open to some option: -a would convert the CR LF of a.txt, and -C would make
  // a.txt and A.TXT match alike. The explicit length 4 keeps data.bin's leading NUL.
  make_archive(dir / "a.zip", {{"a.txt", text}, {"A.TXT", "upper"}, {"data.bin", std::string("\0\r\n\x1a", 4)}});
  const run_result plain_listing = vexa_with({"list", "a.zip"}, {});
  ASSERT_EQ(plain_listing.exit_code, 0);
  ASSERT_EQ(parse_listing(plain_listing.out).size(), 3u);
  // Pins the result without options to the true bytes, so that the comparisons below cannot agree
  // on a wrong one.
  ASSERT_EQ(copyout_with("a.txt", {}), (outcome{0, text}));

  // Each of these changed what vexa wrote, or left DEST empty, with status 0.
  const char* const settings[] = {"UNZIP=-a",      "UNZIPOPT=-a", "UNZIP=-aa",      "UNZIP=-C",
                                  "UNZIP=-T",      "UNZIP=-l",    "ZIPINFO=-T",     "ZIPINFOOPT=-T",
                                  "ZIPINFO=-h -t", "ZIPINFO=-2",  "UNZIPOPT=-C -a", "ZIPINFOOPT=-s"};
  for (const char* setting : settings) {
    const run_result listing = vexa_with({"list", "a.zip"}, {setting});
    EXPECT_EQ(listing.exit_code, 0) << setting;
    EXPECT_EQ(listing.out, plain_listing.out) << setting;
    // The missing member is there so that an option cannot turn a failure into a success either.
    for (const char* member : {"a.txt", "A.TXT", "data.bin", "missing"})
      EXPECT_EQ(copyout_with(member, {setting}), copyout_with(member, {})) << setting << ", " << member;
  }
}

TEST(unzip_pattern, escapes_what_unzip_would_read_as_pattern_or_option) {
  // A backslash goes before the pattern characters and before a backslash itself. A dash needs one
  // just at the start, where it would begin an option, so "--" becomes "\--" and a-b stays.
  // Quotes, $ and ; are left alone, since these arguments do not pass through a shell.
  const std::pair<const char*, const char*> cases[] = {
      {"plain.txt", "plain.txt"},
      {"docs/my notes.txt", "docs/my notes.txt"},
      {"a[1].txt", "a\\[1\\].txt"},
      {"what?.txt", "what\\?.txt"},
      {"st*r.txt", "st\\*r.txt"},
      {"back\\slash", "back\\\\slash"},
      {"-x", "\\-x"},
      {"--", "\\--"},
      {"a-b", "a-b"},
      {"'q' \"q\" $x `y` ;|&", "'q' \"q\" $x `y` ;|&"},
      {"", ""},
  };
  for (auto [member, pattern] : cases) EXPECT_EQ(unzip_pattern(member), pattern) << member;
}

}  // namespace
