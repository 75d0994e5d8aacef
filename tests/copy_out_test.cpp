// vexa copyout through a stand-in unzip: the argument vector, the streams,
// and the statuses.
#include "copy_out.hpp"

#include <optional>

#include <csignal>

#include "caret_name.hpp"
#include "member_name.hpp"
#include "vexa_fixture.hpp"

namespace {

// Brackets, question marks, stars and backslashes are escaped wherever they stand, a dash only at
// the start: "--" becomes "\--" and "a-b" stays. Quotes, dollar signs and other shell characters
// pass through unchanged.
TEST(member_pattern, escapes_what_unzip_would_read_as_pattern_or_option) {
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
  for (auto [member, pattern] : cases) EXPECT_EQ(member_pattern(member), pattern) << member;
}

TEST(caret_decoded, turns_unzips_caret_pairs_back_into_control_characters) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"a^Ib", "a\tb"},
      {"^J", "\n"},
      {"^[[1m", "\x1b[1m"},
      {"^A^_^?", "\x01\x1f\x7f"},
      {"x^^y", "x\x1ey"},
      {"^^I", "\x1eI"},
      {"a^I^", "a\t^"},
      {"plain", std::nullopt},
      {"^", std::nullopt},
      {"a^ib", std::nullopt},
      {"a^`b", std::nullopt},
      {"a^ b", std::nullopt},
      {"a^@b", std::nullopt},
      {"a^Ib^@", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [listed, name] : cases) EXPECT_EQ(caret_decoded(listed), name) << listed;
}

using copy_out_test = fake_unzip_test;

TEST_F(copy_out_test, hands_unzip_the_escaped_member_and_the_archive_rule) {
  // The one archive that this test creates, its name holding brackets; it is expected to reach
  // unzip as a /dev/fd/ path instead of by name.
  write_file(dir / "x[1].zip", "PK");
  struct {
    const char* archive;
    const char* member;
    const char* archive_seen;
    const char* member_seen;
  } const cases[] = {
      {"a.zip", "docs/my notes.txt", "a.zip", "docs/my notes.txt"},
      {"my archive.zip", "-x", "my archive.zip", "\\-x"},
      {"-a.zip", "a[1]?*.txt", "./-a.zip", "a\\[1\\]\\?\\*.txt"},
      {"x[1].zip", "m", "/dev/fd/", "m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vexa({"copyout", c.archive, c.member, "dest file"}).exit_code, 0);
    const std::vector<std::string> args = unzip_args();
    // Stops here on a wrong count, because the lines below index all five arguments.
    ASSERT_EQ(args.size(), 5u) << c.archive;
    EXPECT_EQ(args[0], "-P") << "an empty password, so that unzip never asks for one";
    EXPECT_EQ(args[1], "");
    EXPECT_EQ(args[2], "-p");
    // Only the start is compared, as the descriptor number after /dev/fd/ is not fixed.
    EXPECT_TRUE(args[3].starts_with(c.archive_seen)) << args[3];
    EXPECT_EQ(args[4], c.member_seen);
  }
}

TEST_F(copy_out_test, puts_unzips_output_in_dest_and_its_messages_nowhere) {
  // 24 bytes against the 18 written below, so a dest that was not truncated would keep 6 old bytes
  // at its end.
  write_file(dir / "dest", "a longer earlier content");
  // The length is given because the text holds a NUL: without it the string would end after the 7
  // bytes up to the line feed.
  unzip_writes(std::string("bytes\r\n\0as written", 18));
  unzip_writes_to_stderr("caution: a message\n");
  const run_result r = vexa({"copyout", "a.zip", "m", "dest"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "dest"), std::string("bytes\r\n\0as written", 18));
  // No descriptor of vexa's beyond the three standard ones may leak into the child.
  EXPECT_EQ(unzip_fds(), (std::vector<std::string>{"0", "1", "2"}));
}

class copy_out_status : public fake_unzip_test, public testing::WithParamInterface<unzip_end_case> {};

// The signal, where a case has one, is set after the status; zero means that unzip exits by
// itself.
TEST_P(copy_out_status, is_unzips) {
  const unzip_end_case c = GetParam();
  unzip_ends_with(c.unzip_status);
  if (c.signal) unzip_ends_by_signal(c.signal);
  EXPECT_EQ(vexa({"copyout", "a.zip", "m", "dest"}).exit_code, c.vexa_status);
}

// An exit status comes through as it is; a death by signal becomes 128 plus its number, as in a
// shell: SIGKILL is 9, so 137, and SIGSEGV is 11, so 139.
INSTANTIATE_TEST_SUITE_P(statuses, copy_out_status,
                         testing::Values(unzip_end_case{0, 0, 0}, unzip_end_case{1, 0, 1}, unzip_end_case{11, 0, 11},
                                         unzip_end_case{0, SIGKILL, 137}, unzip_end_case{0, SIGSEGV, 139}));

// While SIGCHLD is ignored, the kernel reaps children itself and a wait for one fails with ECHILD,
// so unzip's 11 arrives only if vexa undoes the inherited setting.
TEST_F(copy_out_test, reports_unzips_status_under_a_parent_that_ignores_sigchld) {
  unzip_ends_with(11);
  // An ignored SIGCHLD survives exec; bash (not dash) hands it on to vexa.
  std::vector<std::string> argv{"/bin/bash", "-c", "trap '' CHLD; exec \"$0\" copyout a.zip m dest", VEXA_PATH};
  // VEXA_PATH, the word after the script, is its $0, and exec puts vexa in the shell's place, so
  // the status is vexa's own.
  EXPECT_EQ(run_program(argv, with_fake({})).exit_code, 11);
}

// Dest is emptied even though no unzip starts: the old content must not pass for the member's.
TEST_F(copy_out_test, ends_255_with_an_empty_dest_when_unzip_is_not_on_path) {
  std::filesystem::remove(dir / "bin" / "unzip");
  write_file(dir / "dest", "old");
  const run_result r = vexa({"copyout", "a.zip", "m", "dest"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "dest"), "");
}

TEST_F(copy_out_test, never_starts_unzip_when_dest_cannot_be_written) {
  std::filesystem::create_directory(dir / "folder");
  // A parent folder that does not exist, a dest that is itself a folder, and an empty name.
  std::vector<std::string> unwritable{"missing/dest", "folder", ""};
  // root writes through a read-only mode, so that case needs another user.
  if (::geteuid() != 0) {
    write_file(dir / "read-only", "kept");
    std::filesystem::permissions(dir / "read-only", std::filesystem::perms::owner_read);
    unwritable.push_back("read-only");
  }
  for (const std::string& dest : unwritable) {
    const run_result r = vexa({"copyout", "a.zip", "m", dest});
    EXPECT_EQ(r.exit_code, 255) << dest;
    EXPECT_FALSE(unzip_ran()) << dest;
  }
  if (::geteuid() != 0) {
    // The failed attempt must leave the file's content as it was.
    EXPECT_EQ(read_file(dir / "read-only"), "kept");
  }
}

}  // namespace
