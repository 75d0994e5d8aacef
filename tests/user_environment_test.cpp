// vexa against the installed unzip on a machine set up as users set theirs:
// Info-ZIP's option variables in the environment, a terminal, no terminal.
#include <gtest/gtest.h>

#include "real_unzip_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Runs vexa under different user environments. Exit status and written bytes are kept together in
// one outcome, so a run with a setting can be held against a run without it by a single
// comparison.
class user_environment : public real_unzip {
 protected:
  struct outcome {
    int status;
    std::string bytes;
    bool operator==(const outcome&) const = default;
  };
  outcome copyout_with(const std::string& member, const std::vector<std::string>& environment) {
    // Old content is put back before each run, so a vexa that never touches the file leaves
    // "earlier", which differs from one that empties it, and nothing carries over from the
    // previous call.
    write_file(dir / "out", "earlier");
    const int status = vexa_with({"copyout", "a.zip", member, "out"}, environment).exit_code;
    return {status, read_file(dir / "out")};
  }
};

TEST_F(user_environment, the_users_unzip_options_change_nothing) {
  const std::string text = "line one\r\nline two\r\n";
  // The members make a changed option visible: CRLF line ends show a text conversion, two names
  // that differ only in case show case-blind matching, and data.bin holds a NUL and 0x1A. Its
  // length of 4 is passed because the literal starts with a NUL and would otherwise end there.
  make_archive(dir / "a.zip", {{"a.txt", text}, {"A.TXT", "upper"}, {"data.bin", std::string("\0\r\n\x1a", 4)}});
  const run_result plain_listing = vexa_with({"list", "a.zip"}, {});
  ASSERT_EQ(plain_listing.exit_code, 0);
  ASSERT_EQ(parse_listing(plain_listing.out).size(), 3u);
  // Pins the baseline to the true bytes first; the loop below only compares runs with each other
  // and would pass if all were wrong alike.
  ASSERT_EQ(copyout_with("a.txt", {}), (outcome{0, text}));

  // Each of these changed what vexa wrote, or left DEST empty, with status 0.
  const char* const settings[] = {"UNZIP=-a",      "UNZIPOPT=-a",   "UNZIP=-aa",      "UNZIP=-C",
                                  "UNZIP=-T",      "UNZIP=-l",      "ZIPINFO=-T",     "ZIPINFOOPT=-T",
                                  "ZIPINFO=-h -t", "ZIPINFO=-2",    "UNZIPOPT=-C -a", "ZIPINFOOPT=-s"};
  for (const char* setting : settings) {
    const run_result listing = vexa_with({"list", "a.zip"}, {setting});
    EXPECT_EQ(listing.exit_code, 0) << setting;
    EXPECT_EQ(listing.out, plain_listing.out) << setting;
    // "missing" is not in the archive, so the failing status and what it leaves in the file must
    // not depend on the setting either.
    for (const char* member : {"a.txt", "A.TXT", "data.bin", "missing"})
      EXPECT_EQ(copyout_with(member, {setting}), copyout_with(member, {})) << setting << ", " << member;
  }
}

class encrypted_member : public user_environment {
 protected:
  // zip is called twice because -P encrypts every member of its call; the second call adds
  // open.txt unencrypted to the same archive. Both run inside src, so the names are stored without
  // a folder.
  void SetUp() override {
    fs::create_directory(dir / "src");
    write_file(dir / "src/secret.txt", "the secret\n");
    write_file(dir / "src/open.txt", "open\n");
    ASSERT_EQ(run_program({"zip", "-q", "-P", "password", "../a.zip", "secret.txt"}, in(dir / "src")).exit_code, 0);
    ASSERT_EQ(run_program({"zip", "-q", "../a.zip", "open.txt"}, in(dir / "src")).exit_code, 0);
  }
};

// unzip asked for the password on the controlling terminal and waited there.
TEST_F(encrypted_member, copyout_never_asks_on_the_terminal) {
  write_file(dir / "out", "earlier");
  run_options options = clean_options();
  const terminal_run run = run_in_terminal(vexa_argv({"copyout", "a.zip", "secret.txt", "out"}), options, 20);
  // Must come before the status check: a run killed at the 20 second deadline has no exit code of
  // its own.
  ASSERT_FALSE(run.timed_out) << "vexa waited; the terminal shows: " << run.terminal;
  EXPECT_EQ(run.result.exit_code, 82) << "unzip's status for a member it could not decrypt";
  EXPECT_EQ(run.terminal, "");
  // The failed copy still replaces "earlier" with an empty file.
  EXPECT_EQ(read_file(dir / "out"), "");

  const terminal_run open = run_in_terminal(vexa_argv({"copyout", "a.zip", "open.txt", "out"}), options, 20);
  EXPECT_EQ(open.result.exit_code, 0);
  EXPECT_EQ(open.terminal, "");
  EXPECT_EQ(read_file(dir / "out"), "open\n");
}

TEST_F(encrypted_member, copyout_fails_at_once_without_a_terminal) {
  write_file(dir / "out", "earlier");
  run_options options = clean_options();
  // In a session of its own the program has no controlling terminal, so there is nowhere to ask
  // for a password.
  options.new_session = true;
  const run_result r = run_program(vexa_argv({"copyout", "a.zip", "secret.txt", "out"}), options);
  EXPECT_EQ(r.exit_code, 82);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(read_file(dir / "out"), "");
}

TEST_F(encrypted_member, is_listed_like_any_other) {
  const run_result r = vexa_with({"list", "a.zip"}, {});
  EXPECT_EQ(r.exit_code, 0);
  const auto members = parse_listing(r.out);
  ASSERT_EQ(members.size(), 2u) << r.out;
  // The size is that of the plain text, "the secret" and its newline, 10 + 1 = 11, without the 12
  // bytes that encryption puts before the data.
  EXPECT_EQ(members.at("secret.txt").size, "11");
  EXPECT_EQ(members.at("open.txt").size, "5");
}

}  // namespace
