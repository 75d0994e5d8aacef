// vexa copyout: through a stand-in unzip (the argument vector, the streams,
// the statuses), and against the installed unzip on archives that zip,
// Python and users make.
#include "vexa/reader/copyout.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <set>
#include <thread>

#include "lib/unique_fd.hpp"
#include "real_unzip_fixture.hpp"
#include "vexa_fixture.hpp"
#include "write_fixture.hpp"

namespace {

using copyout = fake_unzip_test;

TEST_F(copyout, hands_unzip_the_escaped_member_and_the_archive_rule) {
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
    ASSERT_EQ(args.size(), 5u) << c.archive;
    EXPECT_EQ(args[0], "-P") << "an empty password, so that unzip never asks for one";
    EXPECT_EQ(args[1], "");
    EXPECT_EQ(args[2], "-p");
    EXPECT_TRUE(args[3].starts_with(c.archive_seen)) << args[3];
    EXPECT_EQ(args[4], c.member_seen);
  }
}

TEST_F(copyout, puts_unzips_output_in_dest_and_its_messages_nowhere) {
  write_file(dir / "dest", "a longer earlier content");
  unzip_writes(std::string("bytes\r\n\0as written", 18));
  unzip_writes_to_stderr("caution: a message\n");
  const run_result r = vexa({"copyout", "a.zip", "m", "dest"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "dest"), std::string("bytes\r\n\0as written", 18));
  EXPECT_EQ(unzip_fds(), (std::vector<std::string>{"0", "1", "2"}));
}

class copyout_status : public fake_unzip_test, public testing::WithParamInterface<unzip_end_case> {};

TEST_P(copyout_status, is_unzips) {
  const unzip_end_case c = GetParam();
  unzip_ends_with(c.unzip_status);
  if (c.signal) unzip_ends_by_signal(c.signal);
  EXPECT_EQ(vexa({"copyout", "a.zip", "m", "dest"}).exit_code, c.vexa_status);
}

INSTANTIATE_TEST_SUITE_P(statuses, copyout_status,
                         testing::Values(unzip_end_case{0, 0, 0}, unzip_end_case{1, 0, 1}, unzip_end_case{11, 0, 11},
                                         unzip_end_case{0, SIGKILL, 137}, unzip_end_case{0, SIGSEGV, 139}));

TEST_F(copyout, reports_unzips_status_under_a_parent_that_ignores_sigchld) {
  unzip_ends_with(11);
  // An ignored SIGCHLD survives exec; bash (not dash) hands it on to vexa.
  std::vector<std::string> argv{"/bin/bash", "-c", "trap '' CHLD; exec \"$0\" copyout a.zip m dest", VEXA_PATH};
  EXPECT_EQ(run_program(argv, with_fake({})).exit_code, 11);
}

TEST_F(copyout, ends_255_with_an_empty_dest_when_unzip_is_not_on_path) {
  std::filesystem::remove(dir / "bin" / "unzip");
  write_file(dir / "dest", "old");
  const run_result r = vexa({"copyout", "a.zip", "m", "dest"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir / "dest"), "");
}

TEST_F(copyout, never_starts_unzip_when_dest_cannot_be_written) {
  std::filesystem::create_directory(dir / "folder");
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
    EXPECT_EQ(read_file(dir / "read-only"), "kept");
  }
}

namespace fs = std::filesystem;

// unzip's status for an encrypted member with the empty password: 82, or 2
// for the one member in about 256 whose one-byte ZipCrypto check the empty
// password passes, so that unzip decrypts with a wrong key and fails.
bool is_refused_decryption(int status) { return status == 82 || status == 2; }

using copyout_real_unzip = real_unzip;

TEST_F(copyout_real_unzip, copies_out_a_binary_member_byte_for_byte) {
  std::string binary;
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>(i * 31 % 251);
  binary += "\r\n\r\rlone\n\0\0end";
  make_archive(dir / "a.zip", {{"bin/data.bin", binary}, {"short.txt", "s"}});
  write_file(dir / "dest", std::string(200000, 'o'));
  const run_result r = vexa({"copyout", "a.zip", "bin/data.bin", "dest"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(read_file(dir / "dest") == binary) << "an existing longer DEST is truncated first";
}

// unzip must not outlive vexa, whatever ends vexa: a SIGKILL leaves no
// unzip writing on into DEST. DEST is a FIFO that is never read, where
// unzip would otherwise wait for ever.
// Neither unzip, which reads a member under a MiB, nor the decoder, which
// reads a larger one, outlives a vexa that is killed while it writes.
TEST_F(copyout_real_unzip, no_child_outlives_a_killed_vexa) {
  struct reader {
    const char* command;
    std::size_t size;
  };
  for (const reader& child : {reader{"unzip", (1 << 20) - 1}, reader{"vexa-decoder", 2 << 20}}) {
    fs::remove(dir / "dest");
    make_archive(dir / "a.zip", {{"big.bin", std::string(child.size, 'b')}});
    ASSERT_EQ(::mkfifo((dir / "dest").c_str(), 0600), 0);
    const unique_fd reader = open_file((dir / "dest").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_TRUE(reader);
    // Whatever outlives vexa becomes this test's child, to be seen and reaped.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t vexa = spawn_program(vexa_argv({"copyout", "a.zip", "big.bin", "dest"}), in(dir.path()), 2, 2);
    const std::string name = std::string("(") + child.command + ")";
    pid_t found = -1;
    for (int tries = 0; tries < 10000 && found < 0; ++tries) {
      for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string stat = read_file(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        int parent = 0;
        if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) == 1 &&
            parent == vexa && stat.find(name) != std::string::npos)
          found = std::stoi(entry.path().filename().string());
      }
      if (found < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(found, 0) << child.command << " never started";
    ASSERT_EQ(::kill(vexa, SIGKILL), 0);
    EXPECT_EQ(wait_program(vexa).signal, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string stat = read_file("/proc/" + std::to_string(found) + "/stat");
    const std::size_t close = stat.rfind(')');
    const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 'X';
    EXPECT_TRUE(state == 'Z' || state == 'X') << child.command << " still runs, state " << state;
    if (state != 'X') {
      ::kill(found, SIGKILL);
      int wait_status;
      ::waitpid(found, &wait_status, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
}

TEST_F(copyout_real_unzip, round_trips_every_listed_member_exactly) {
  const std::vector<std::pair<std::string, std::string>> members{{"docs/", ""},
                                                                 {"docs/sub dir/my notes.txt", "notes"},
                                                                 {"a[1].txt", "a[1]"},
                                                                 {"a1.txt", "a1"},
                                                                 {"what?.txt", "what?"},
                                                                 {"whatX.txt", "whatX"},
                                                                 {"st*r.txt", "st*r"},
                                                                 {"star.txt", "star"},
                                                                 {"-x", "-x"},
                                                                 {"back\\slash.txt", "back\\slash"},
                                                                 {"backslash.txt", "no"},
                                                                 {"[ab].txt", "[ab]"},
                                                                 {"a.txt", "a"},
                                                                 {" lead and trail ", "blanks"},
                                                                 {"'quoted' \"too\"", "quotes"}};
  make_archive(dir / "a.zip", members);
  const auto listing = parse_listing(vexa({"list", "a.zip"}).out);
  std::map<std::string, std::string> expected(members.begin(), members.end());
  // The listing cannot carry a leading blank: unzip's columns are blank-separated.
  expected.erase(" lead and trail ");
  for (const auto& [name, bytes] : expected) {
    ASSERT_TRUE(listing.count(name)) << name;
    const fs::path dest = dir / "out";
    const run_result r = vexa({"copyout", "a.zip", name, "out"});
    EXPECT_EQ(r.exit_code, 0) << name;
    EXPECT_EQ(read_file(dest), bytes) << name;
  }
  EXPECT_EQ(vexa({"copyout", "a.zip", " lead and trail ", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "blanks");
}

TEST_F(copyout_real_unzip, copies_out_from_a_pattern_path_and_reports_what_is_missing) {
  make_archive(dir / "x1.zip", {{"m.txt", "wrong"}});
  make_archive(dir / "x[1].zip", {{"m.txt", "right"}, {"dir/", ""}});
  EXPECT_EQ(vexa({"copyout", "x[1].zip", "m.txt", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "right");

  write_file(dir / "out", "old");
  const run_result missing = vexa({"copyout", "x[1].zip", "absent.txt", "out"});
  EXPECT_EQ(missing.exit_code, 11);
  EXPECT_EQ(missing.err, "") << "unzip's messages go to the null device";
  EXPECT_EQ(read_file(dir / "out"), "");

  write_file(dir / "out", "old");
  EXPECT_EQ(vexa({"copyout", "x[1].zip", "dir/", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "");
}

constexpr int unix_system = 3;
constexpr unsigned long unix_file = 0100644ul << 16;

using copyout_foreign_archive = real_unzip;

TEST_F(copyout_foreign_archive, copies_out_every_listed_name_even_in_caret_notation) {
  struct named {
    std::string name;
    std::string listed;
  };
  const std::vector<named> names{{"tab\there", "tab^Ihere"},
                                 {"line\nfeed", "line^Jfeed"},
                                 {"esc\x1b[1m.txt", "esc^[[1m.txt"},
                                 {"del\x7f", "del^?"},
                                 {"csi\xc2\x9b"
                                  "31m.txt",
                                  "csiM-^[31m.txt"},
                                 {"nel\xc2\x85", "nelM-^E"},
                                 {"literal M-^[", "literal M-^["},
                                 {"soh\x01", "soh^A"},
                                 {"us\x1f.txt", "us^_.txt"},
                                 {"literal^Ihere", "literal^Ihere"},
                                 {"caret^ alone^", "caret^ alone^"},
                                 {"h\xc3\xa9llo.txt", "h\xc3\xa9llo.txt"}};
  std::vector<stored_member> members;
  for (std::size_t i = 0; i < names.size(); ++i)
    members.push_back({names[i].name, "member " + std::to_string(i), unix_system, unix_file});
  ASSERT_NO_FATAL_FAILURE(make_zipfile_archive(dir / "a.zip", members));

  const run_result r = vexa({"list", "a.zip"});
  ASSERT_EQ(r.exit_code, 0);
  const auto listing = parse_listing(r.out);
  ASSERT_EQ(listing.size(), names.size()) << r.out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(listing.count(names[i].listed)) << names[i].listed;
    write_file(dir / "out", "earlier");
    EXPECT_EQ(vexa({"copyout", "a.zip", names[i].listed, "out"}).exit_code, 0) << names[i].listed;
    EXPECT_EQ(read_file(dir / "out"), "member " + std::to_string(i)) << names[i].listed;
  }
  EXPECT_EQ(vexa({"copyout", "a.zip", "tab^Xhere", "out"}).exit_code, 11);
  EXPECT_EQ(read_file(dir / "out"), "");
}

TEST_F(copyout_foreign_archive, takes_a_literal_caret_name_before_its_decoded_twin) {
  ASSERT_NO_FATAL_FAILURE(make_zipfile_archive(
      dir / "a.zip", {{"a^Ib", "literal", unix_system, unix_file}, {"a\tb", "tab", unix_system, unix_file}}));
  const run_result r = vexa({"list", "a.zip"});
  EXPECT_EQ(r.out.find("a\tb"), std::string::npos) << "the listing keeps the caret form";
  EXPECT_EQ(vexa({"copyout", "a.zip", "a^Ib", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "literal") << "one member's bytes, the literal name's";
  EXPECT_EQ(vexa({"copyout", "a.zip", "a\tb", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "tab");
}

using copyout_encrypted_member = encrypted_member;

// unzip asked for the password on the controlling terminal and waited there.
TEST_F(copyout_encrypted_member, copyout_never_asks_on_the_terminal) {
  write_file(dir / "out", "earlier");
  run_options options = clean_options();
  const terminal_run run = run_in_terminal(vexa_argv({"copyout", "a.zip", "secret.txt", "out"}), options, 20);
  ASSERT_FALSE(run.timed_out) << "vexa waited; the terminal shows: " << run.terminal;
  EXPECT_TRUE(is_refused_decryption(run.result.exit_code)) << run.result.exit_code;
  EXPECT_EQ(run.terminal, "");
  EXPECT_EQ(read_file(dir / "out"), "");

  const terminal_run open = run_in_terminal(vexa_argv({"copyout", "a.zip", "open.txt", "out"}), options, 20);
  EXPECT_EQ(open.result.exit_code, 0);
  EXPECT_EQ(open.terminal, "");
  EXPECT_EQ(read_file(dir / "out"), "open\n");
}

TEST_F(copyout_encrypted_member, copyout_fails_at_once_without_a_terminal) {
  write_file(dir / "out", "earlier");
  run_options options = clean_options();
  options.new_session = true;
  const run_result r = run_program(vexa_argv({"copyout", "a.zip", "secret.txt", "out"}), options);
  EXPECT_TRUE(is_refused_decryption(r.exit_code)) << r.exit_code;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(read_file(dir / "out"), "");
}

// ZipCrypto checks a password by one byte, which the empty password passes
// for about one member in 256; unzip then decrypts with the wrong key and
// fails, having written garbage. Whatever copyout ends with but 0, DEST
// holds nothing.
TEST_F(copyout_encrypted_member, a_failed_copyout_leaves_dest_empty) {
  constexpr int members = 600;
  for (int i = 0; i < members; ++i) write_file(dir / "src" / ("m" + std::to_string(i)), random_bytes(512 + i));
  std::vector<std::string> argv{"zip", "-q", "-P", "pw", "../many.zip"};
  for (int i = 0; i < members; ++i) argv.push_back("m" + std::to_string(i));
  ASSERT_EQ(run_program(argv, in(dir / "src")).exit_code, 0);
  std::map<int, int> statuses;
  for (int i = 0; i < members; ++i) {
    write_file(dir / "out", "earlier");
    const int status = vexa_with({"copyout", "many.zip", "m" + std::to_string(i), "out"}).exit_code;
    ++statuses[status];
    EXPECT_NE(status, 0) << "m" << i;
    EXPECT_EQ(std::filesystem::file_size(dir / "out"), 0U) << "m" << i << ", status " << status;
  }
  std::string seen;
  for (const auto& [status, count] : statuses) seen += std::to_string(status) + ": " + std::to_string(count) + " ";
  RecordProperty("statuses", seen);
}

using copyout_other_archives = real_unzip;

// unzip ends with 1 when it warned and still extracted the member whole:
// 4 bytes before a jmod's members that its offsets do not count, and a
// local header whose name differs from the central one.
TEST_F(copyout_other_archives, a_warning_with_the_whole_member_is_success) {
  static constexpr const char* script = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1] + '.inner', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('classes/module-info.class', b'module bytes ' * 100)
    z.writestr('lib/libx.so', b'library')
inner = open(sys.argv[1] + '.inner', 'rb').read()
open(sys.argv[1] + '.jmod', 'wb').write(b'JM\x01\x00' + inner)
local = inner.index(b'lib/libx.so')  # the local header's name comes first
open(sys.argv[1] + '.renamed', 'wb').write(inner[:local] + b'lib/LIBX.so' + inner[local + 11:])
# A method no unzip knows, in both headers of the first member: skipped.
unknown = bytearray(inner)
unknown[8:10] = (77).to_bytes(2, 'little')
central = unknown.index(b'PK\x01\x02')
unknown[central + 10:central + 12] = (77).to_bytes(2, 'little')
open(sys.argv[1] + '.unknown', 'wb').write(bytes(unknown)))";
  ASSERT_EQ(run_program({"python3", "-c", script, (dir / "a").string()}).exit_code, 0);
  for (const char* archive : {"a.jmod", "a.renamed"}) {
    ASSERT_EQ(run_program({"unzip", "-p", (dir / archive).string(), "lib/libx.so"}, in(dir.path())).exit_code, 1)
        << archive << ": unzip warns";
    write_file(dir / "out", "earlier");
    EXPECT_EQ(vexa_with({"copyout", archive, "lib/libx.so", "out"}).exit_code, 0) << archive;
    EXPECT_EQ(read_file(dir / "out"), "library") << archive;
  }
  write_file(dir / "out", "earlier");
  EXPECT_EQ(vexa_with({"copyout", "a.jmod", "classes/module-info.class", "out"}).exit_code, 0);
  std::string module;
  for (int i = 0; i < 100; ++i) module += "module bytes ";
  EXPECT_EQ(read_file(dir / "out"), module);
  // A member that unzip skips is no success, whatever status unzip gives.
  write_file(dir / "out", "earlier");
  EXPECT_NE(vexa_with({"copyout", "a.unknown", "classes/module-info.class", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "");
}

// Python's zipfile writes a name twice on request: copyout writes one
// member's bytes, the first's, as unzip writes it first and list shows it
// first; rm removes both; copyin leaves one, the new one.
TEST_F(copyout_other_archives, a_name_that_two_members_hold) {
  static constexpr const char* script = R"(import sys, warnings, zipfile
warnings.simplefilter('ignore')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('twice.txt', 'the first')
    z.writestr('other.txt', 'other')
    z.writestr('twice.txt', 'the second, longer'))";
  ASSERT_EQ(run_program({"python3", "-c", script, (dir / "a.zip").string()}).exit_code, 0);
  write_file(dir / "out", "earlier");
  EXPECT_EQ(vexa_with({"copyout", "a.zip", "twice.txt", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "the first");
  std::filesystem::copy_file(dir / "a.zip", dir / "b.zip");
  EXPECT_EQ(vexa_with({"rm", "b.zip", "twice.txt"}).exit_code, 0);
  EXPECT_EQ(run_program({"unzip", "-Z", "-1", (dir / "b.zip").string()}).out, "other.txt\n");
  write_file(dir / "source", "new");
  EXPECT_EQ(vexa_with({"copyin", "a.zip", "twice.txt", "source"}).exit_code, 0);
  EXPECT_EQ(run_program({"unzip", "-Z", "-1", (dir / "a.zip").string()}).out, "twice.txt\nother.txt\n");
  EXPECT_EQ(vexa_with({"copyout", "a.zip", "twice.txt", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "new");
}

// A SIGTERM while unzip writes a large member: vexa ends by it, DEST empty.
TEST_F(copyout_other_archives, an_interrupted_copyout_leaves_dest_empty) {
  static constexpr const char* script = R"(import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    with z.open('big.bin', 'w') as member:
        block = os.urandom(1 << 20)
        for _ in range(256):
            member.write(block))";
  ASSERT_EQ(run_program({"python3", "-c", script, (dir / "a.zip").string()}).exit_code, 0);
  const pid_t vexa = spawn_program(vexa_argv({"copyout", "a.zip", "big.bin", "out"}), in(dir.path()), 2, 2);
  for (int tries = 0; tries < 20000; ++tries) {
    std::error_code error;
    if (std::filesystem::file_size(dir / "out", error) > 0 && !error) break;
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  ASSERT_EQ(::kill(vexa, SIGTERM), 0);
  EXPECT_EQ(wait_program(vexa).signal, SIGTERM);
  EXPECT_EQ(std::filesystem::file_size(dir / "out"), 0U);
}

// What a file manager meets at the edges: a DEST that fills up or is no
// file, a DEST that is the archive, an archive that is a FIFO, archives
// with bytes before them, and signals while vexa waits.
class copyout_edges : public write_fixture {
 protected:
  // A stored and a deflated member of 300,000 random bytes each, which
  // unzip reads, and two of 2 MiB, which the decoder reads.
  void make_large_members() {
    static constexpr const char* script = R"(import os, sys, zipfile
data, more = os.urandom(300000), os.urandom(2 << 20)
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('stored.bin', data, zipfile.ZIP_STORED)
    z.writestr('deflated.bin', data, zipfile.ZIP_DEFLATED)
    z.writestr('larger stored.bin', more, zipfile.ZIP_STORED)
    z.writestr('larger deflated.bin', more, zipfile.ZIP_DEFLATED)
open(sys.argv[1] + '.bytes', 'wb').write(data))";
    ASSERT_EQ(run_program({"python3", "-c", script, archive.string()}).exit_code, 0);
  }
};

TEST_F(copyout_edges, a_full_disk_gives_50_and_an_empty_dest) {
  make_large_members();
  const std::string script = R"sh(mount -t tmpfs -o size=100k tmpfs "$1" || exit 1
echo mounted
for member in stored.bin deflated.bin "larger stored.bin" "larger deflated.bin"; do
  "$2" copyout "$3" "$member" "$1/out"; echo "$member $? $(stat -c %s "$1/out")"
done)sh";
  fs::create_directory(dir / "small");
  run_result r;
  if (!in_mount_namespace(script, {(dir / "small").string(), VEXA_PATH, archive.string()}, r))
    GTEST_SKIP() << "no private mount namespace here: " << r.err;
  EXPECT_EQ(r.out, "mounted\nstored.bin 50 0\ndeflated.bin 50 0\nlarger stored.bin 50 0\nlarger deflated.bin 50 0\n")
      << r.err;
}

// DEST that is no regular file: what passes through vexa is counted, and a
// write that fails is seen.
TEST_F(copyout_edges, a_dest_that_is_no_file_gets_the_whole_member_or_a_failure) {
  make_large_members();
  const std::string bytes = read_file(dir / "a.zip.bytes");
  for (const char* member : {"stored.bin", "deflated.bin"}) {
    EXPECT_EQ(vexa_with({"copyout", "a.zip", member, "/dev/full"}).exit_code, 50) << member;
    const run_result piped = vexa_with({"copyout", "a.zip", member, "/dev/stdout"});
    EXPECT_EQ(piped.exit_code, 0) << member;
    EXPECT_EQ(piped.out, bytes) << member;
    EXPECT_EQ(vexa_with({"copyout", "a.zip", member, "/dev/null"}).exit_code, 0) << member;
  }
  // A reader that goes away after the first bytes.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const pid_t vexa = spawn_program(vexa_argv({"copyout", "a.zip", "stored.bin", "fifo"}), clean_options(), 2, 2);
  {
    const unique_fd reader = open_file((dir / "fifo").c_str(), O_RDONLY);
    char some[100];
    ASSERT_GT(::read(reader.get(), some, sizeof some), 0);
  }
  const std::optional<run_result> ended = wait_program_for(vexa, std::chrono::seconds(10));
  ASSERT_TRUE(ended) << "copyout never ended";
  EXPECT_NE(ended->exit_code, 0);
}

// A member of a MiB or more, stored or deflated, is read by the decoder,
// a smaller one by unzip: either way DEST gets the member's bytes, and a
// member whose bytes do not match its CRC gives 2 with DEST empty, into a
// file and into a pipe alike. A name two members hold gives the first.
TEST_F(copyout_edges, large_and_small_members_read_alike_by_either_way) {
  static constexpr const char* script = R"(import os, sys, zipfile
folder = sys.argv[1]
small, large, other = os.urandom(300000), os.urandom(3 << 20), os.urandom(2 << 20)
text = b''.join(b'line %d of a text that deflates\n' % n for n in range(120000))
with zipfile.ZipFile(folder + '/sizes.zip', 'w') as z:
    for name, data in (('small', small), ('large', large), ('text', text)):
        z.writestr(name + '.stored', data, zipfile.ZIP_STORED)
        z.writestr(name + '.deflated', data, zipfile.ZIP_DEFLATED)
with zipfile.ZipFile(folder + '/twice.zip', 'w') as z:
    z.writestr('twice.bin', large, zipfile.ZIP_STORED)
    z.writestr('twice.bin', other, zipfile.ZIP_STORED)
for name, data in (('small', small), ('large', large), ('text', text)):
    open(folder + '/' + name + '.bytes', 'wb').write(data)
archive = bytearray(open(folder + '/sizes.zip', 'rb').read())
for info in zipfile.ZipFile(folder + '/sizes.zip').infolist():
    at = info.header_offset + 30 + len(info.filename) + info.compress_size // 2
    archive[at] ^= 0x55
open(folder + '/damaged.zip', 'wb').write(archive))";
  ASSERT_EQ(run_program({"python3", "-c", script, dir.path().string()}).exit_code, 0);
  for (const char* name : {"small", "large", "text"}) {
    const std::string bytes = read_file(dir / (std::string(name) + ".bytes"));
    for (const char* method : {".stored", ".deflated"}) {
      const std::string member = std::string(name) + method;
      write_file(dir / "out", "earlier");
      EXPECT_EQ(vexa_with({"copyout", "sizes.zip", member, "out"}).exit_code, 0) << member;
      EXPECT_TRUE(read_file(dir / "out") == bytes) << member;
      const run_result piped = vexa_with({"copyout", "sizes.zip", member, "/dev/stdout"});
      EXPECT_EQ(piped.exit_code, 0) << member;
      EXPECT_TRUE(piped.out == bytes) << member << " through a pipe";
      EXPECT_EQ(vexa_with({"copyout", "damaged.zip", member, "out"}).exit_code, 2) << member << " damaged";
      EXPECT_EQ(fs::file_size(dir / "out"), 0u) << member << " damaged";
    }
  }
  write_file(dir / "out", "");
  EXPECT_EQ(vexa_with({"copyout", "twice.zip", "twice.bin", "out"}).exit_code, 0);
  EXPECT_TRUE(read_file(dir / "out") == read_file(dir / "large.bytes")) << "the first of the two";
}

TEST_F(copyout_edges, a_dest_that_is_the_archive_leaves_both_untouched) {
  ASSERT_EQ(copy_in("hello.txt", "hello"), 0);
  const std::string bytes = read_file(archive);
  fs::create_symlink("a.zip", dir / "link.zip");
  fs::create_hard_link(archive, dir / "hard.zip");
  for (const char* dest : {"a.zip", "link.zip", "hard.zip", "./a.zip"}) {
    EXPECT_EQ(vexa_with({"copyout", "a.zip", "hello.txt", dest}).exit_code, 255) << dest;
    EXPECT_EQ(read_file(archive), bytes) << dest;
  }
  // The archive as a descriptor of vexa's own.
  const run_result r = run_program(
      {"sh", "-c", "exec \"$0\" copyout a.zip hello.txt /proc/self/fd/5 5<a.zip", VEXA_PATH}, clean_options());
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(read_file(archive), bytes);
  EXPECT_EQ(vexa_with({"copyout", "a.zip", "hello.txt", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "hello");
}

TEST_F(copyout_edges, an_archive_that_is_no_file_gives_9_at_once) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  for (const char* name : {"fifo", "folder"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", name}, std::vector<std::string>{"copyout", name, "m", "out"}}) {
      const pid_t vexa = spawn_program(vexa_argv(args), clean_options(), 2, 2);
      const std::optional<run_result> ended = wait_program_for(vexa, std::chrono::seconds(10));
      ASSERT_TRUE(ended) << args[0] << ' ' << name << " never ended";
      EXPECT_EQ(ended->exit_code, 9) << args[0] << ' ' << name;
    }
  }
  // unzip passes over a folder to NAME.zip, and so does vexa.
  write_file(dir / "folder.zip", empty_zip);
  ASSERT_EQ(copy_in("hello.txt", "hello", dir / "folder.zip"), 0);
  EXPECT_TRUE(parse_listing(vexa_with({"list", "folder"}).out).count("hello.txt"));
  EXPECT_EQ(vexa_with({"copyout", "folder", "hello.txt", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "hello");
}

// SIGHUP, SIGINT and SIGTERM end vexa by that signal wherever it waits: for
// a reader of its DEST, and for another writer's lock.
TEST_F(copyout_edges, every_wait_ends_by_an_interruption) {
  ASSERT_EQ(copy_in("hello.txt", "hello"), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const unique_fd held = open_file(archive.c_str(), O_RDWR);
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"copyout", "a.zip", "hello.txt", "fifo"},
                                                 std::vector<std::string>{"rm", "a.zip", "hello.txt"}}) {
      ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
      const pid_t vexa = spawn_program(vexa_argv(args), clean_options(), 2, 2);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ASSERT_EQ(::kill(vexa, signal), 0);
      const std::optional<run_result> ended = wait_program_for(vexa, std::chrono::seconds(1));
      ASSERT_TRUE(ended) << args[0] << " outlived signal " << signal << " by a second";
      EXPECT_EQ(ended->signal, signal) << args[0];
      ASSERT_EQ(::flock(held.get(), LOCK_UN), 0);
    }
  }
  EXPECT_EQ(names_in(archive), (std::vector<std::string>{"hello.txt"}));
}

// Bytes before the archive that its offsets do not count: a stub put in
// front with cat, the same before an archive with ZIP64 end records, and a
// jmod's header. unzip warns and extracts; the warning with DEST whole is
// success.
TEST_F(copyout_edges, an_archive_behind_bytes_its_offsets_do_not_count) {
  make_archive(dir / "plain.zip", {{"test.txt", "This is a test text file.\n"}, {"other.bin", "other"}});
  ASSERT_EQ(run_program({"zip", "-qz", (dir / "plain.zip").string()}, clean_options()).exit_code, 0) << "a comment";
  ASSERT_EQ(
      run_program({"sh", "-c", "printf 'This is a test text file.\\n' > test.txt && zip -q -fz zip64.zip test.txt"},
                  clean_options())
          .exit_code,
      0);
  const std::string stub(43, 'p');
  write_file(dir / "prefixed.zip", stub + read_file(dir / "plain.zip"));
  write_file(dir / "prefixed64.zip", stub + read_file(dir / "zip64.zip"));
  write_file(dir / "a.jmod", "JM\x01\x00" + read_file(dir / "plain.zip"));
  for (const char* name : {"prefixed.zip", "prefixed64.zip", "a.jmod"}) {
    ASSERT_EQ(run_program({"unzip", "-p", name, "test.txt"}, clean_options()).exit_code, 1) << name << ": unzip warns";
    write_file(dir / "out", "earlier");
    EXPECT_EQ(vexa_with({"copyout", name, "test.txt", "out"}).exit_code, 0) << name;
    EXPECT_EQ(read_file(dir / "out"), "This is a test text file.\n") << name;
  }
}

// Methods that unzip 6.0 lacks, as 7-Zip, Python and others write them:
// LZMA, PPMd, xz and zstd. vexa's decoder reads them; every member comes
// out whole with status 0, an encrypted one still fails without a prompt.
class copyout_other_methods : public write_fixture {
 protected:
  void SetUp() override {
    write_fixture::SetUp();
    text.reserve(300000);
    for (int line = 0; text.size() < 300000; ++line) text += "line " + std::to_string(line) + " of a long text\n";
    write_file(dir / "text.txt", text);
  }
  std::string text;
};

// libarchive names a member by its Unicode Path field, unzip and vexa by the
// stored name; both reach it by the name the listing shows.
TEST_F(copyout_other_methods, a_member_named_in_a_code_page_copies_out_by_its_listed_name) {
  static constexpr const char* script = R"(import lzma, struct, sys, zlib
folder, text = sys.argv[1], open(sys.argv[1] + '/text.txt', 'rb').read()
packed = lzma.compress(text, format=lzma.FORMAT_XZ)
out, central = b'', b''
for name, path in ((b'\x81ber.txt', 'über.txt'.encode()), (b'Gr\x81\xe1e.txt', b'')):
    field = b'\x01' + struct.pack('<I', zlib.crc32(name)) + path
    extra = struct.pack('<HH', 0x7075, len(field)) + field if path else b''
    head = struct.pack('<HHHHIIIHH', 0, 95, 0, 0x21, zlib.crc32(text), len(packed), len(text), len(name), len(extra))
    central += struct.pack('<IHH', 0x02014b50, 63, 63) + head + struct.pack('<HHHII', 0, 0, 0, 0x20, len(out)) + name + extra
    out += struct.pack('<IH', 0x04034b50, 63) + head + name + extra + packed
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(central), len(out), 0)
open(folder + '/named.zip', 'wb').write(out + central + end))";
  ASSERT_EQ(run_program({"python3", "-c", script, dir.path().string()}).exit_code, 0);
  for (const char* member : {"über.txt", "Grüße.txt"}) {
    write_file(dir / "out", "earlier");
    EXPECT_EQ(vexa_with({"copyout", "named.zip", member, "out"}).exit_code, 0) << member;
    EXPECT_TRUE(read_file(dir / "out") == text) << member;
  }
}

TEST_F(copyout_other_methods, every_member_copies_out_whole) {
  static constexpr const char* script = R"(import lzma, struct, subprocess, sys, zipfile, zlib
folder, text = sys.argv[1], open(sys.argv[1] + '/text.txt', 'rb').read()
with zipfile.ZipFile(folder + '/python.zip', 'w', zipfile.ZIP_LZMA) as z:
    z.writestr('empty.txt', b'')
    z.writestr('text.txt', text)
def raw_archive(path, members):
    out, central = b'', b''
    for name, method, data, packed in members:
        name = name.encode()
        header = struct.pack('<IHHHHHIIIHH', 0x04034b50, 63, 0, method, 0, 0x21, zlib.crc32(data), len(packed), len(data), len(name), 0)
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x033f, 63, 0, method, 0, 0x21, zlib.crc32(data),
                               len(packed), len(data), len(name), 0, 0, 0, 0, 0o100644 << 16, len(out)) + name
        out += header + name + packed
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(members), len(members), len(central), len(out), 0)
    open(path, 'wb').write(out + central + end)
def zstd(data):
    return subprocess.run(['zstd', '-q', '-c'], input=data, stdout=subprocess.PIPE, check=True).stdout
log = b''.join(b'2026-12-25 12:00:%02d host service[%d]: request %d served\n' % (n % 60, n % 977, n)
               for n in range(20000))[:1 << 20]
zeros = bytes(256 << 10)
raw_archive(folder + '/xz-zstd.zip', [('text.xz.txt', 95, text, lzma.compress(text, format=lzma.FORMAT_XZ)),
                                      ('text.zstd.txt', 93, text, zstd(text)), ('log.zstd.txt', 93, log, zstd(log)),
                                      ('zeros.zstd.bin', 93, zeros, zstd(zeros))])
raw_archive(folder + '/zstd.zip', [('text.txt', 93, text, zstd(text))])
open(folder + '/log.txt', 'wb').write(log))";
  if (run_program({"sh", "-c", "command -v zstd"}).exit_code != 0) GTEST_SKIP() << "needs zstd";
  ASSERT_EQ(run_program({"python3", "-c", script, dir.path().string()}).exit_code, 0);
  ASSERT_EQ(run_program({"7z", "a", "-tzip", "-mm=LZMA", "lzma.zip", "text.txt"}, clean_options()).exit_code, 0);
  ASSERT_EQ(run_program({"7z", "a", "-tzip", "-mm=PPMd", "ppmd.zip", "text.txt"}, clean_options()).exit_code, 0);
  // libarchive 3.6 fails on ordinary zstd members, 1 MiB of log text or
  // 256 KiB of zeros, where zstd itself and 7-Zip read them.
  const std::tuple<const char*, const char*, std::string> cases[] = {
      {"python.zip", "empty.txt", ""},
      {"python.zip", "text.txt", text},
      {"lzma.zip", "text.txt", text},
      {"ppmd.zip", "text.txt", text},
      {"xz-zstd.zip", "text.xz.txt", text},
      {"xz-zstd.zip", "text.zstd.txt", text},
      {"xz-zstd.zip", "log.zstd.txt", read_file(dir / "log.txt")},
      {"xz-zstd.zip", "zeros.zstd.bin", std::string(256 << 10, '\0')},
  };
  for (const auto& [zip, member, bytes] : cases) {
    const std::string where = std::string(zip) + " " + member;
    EXPECT_EQ(run_program({"unzip", "-p", zip, member}, clean_options()).exit_code, 81) << where << ": unzip lacks it";
    write_file(dir / "out", "earlier");
    EXPECT_EQ(vexa_with({"copyout", zip, member, "out"}).exit_code, 0) << where;
    EXPECT_TRUE(read_file(dir / "out") == bytes) << where;
    const run_result piped = vexa_with({"copyout", zip, member, "/dev/stdout"});
    EXPECT_EQ(piped.exit_code, 0) << where;
    EXPECT_TRUE(piped.out == bytes) << where << ": through a pipe";
  }
  EXPECT_EQ(vexa_with({"copyout", "lzma.zip", "text.txt", "/dev/full"}).exit_code, 50);
  // A damaged member, its data or its CRC: 2, as for a damaged deflated
  // one, and 81 is kept for methods that nothing here reads.
  for (const char* zip : {"ppmd.zip", "lzma.zip", "zstd.zip"}) {
    std::string damaged = read_file(dir / zip);
    damaged[damaged.size() / 3] ^= 0x55;
    write_file(dir / "damaged.zip", damaged);
    write_file(dir / "out", "earlier");
    EXPECT_EQ(vexa_with({"copyout", "damaged.zip", "text.txt", "out"}).exit_code, 2) << zip;
    EXPECT_EQ(read_file(dir / "out"), "") << zip;
  }
}

// Python's zipfile writes a name twice on request, one deflated and one
// LZMA: unzip writes the one it can and says 81 of the other, and the
// decoder's bytes must then start DEST, not follow unzip's.
TEST_F(copyout_other_methods, a_name_held_twice_by_two_methods_gives_the_first_members_bytes) {
  static constexpr const char* script = R"(import sys, warnings, zipfile
warnings.simplefilter('ignore')
path, first, second = sys.argv[1:4]
methods = {'deflated': zipfile.ZIP_DEFLATED, 'lzma': zipfile.ZIP_LZMA}
with zipfile.ZipFile(path, 'w') as z:
    z.writestr(zipfile.ZipInfo('dup.txt'), 'the first dup\n', methods[first])
    z.writestr(zipfile.ZipInfo('dup.txt'), 'the second one\n', methods[second]))";
  for (const auto& [first, second] : {std::pair{"deflated", "lzma"}, std::pair{"lzma", "deflated"}}) {
    const std::string what = std::string(first) + " then " + second;
    ASSERT_EQ(run_program({"python3", "-c", script, (dir / "dup.zip").string(), first, second}).exit_code, 0);
    write_file(dir / "out", "earlier");
    EXPECT_EQ(vexa_with({"copyout", "dup.zip", "dup.txt", "out"}).exit_code, 0) << what;
    EXPECT_EQ(read_file(dir / "out"), "the first dup\n") << what;
    // Through a pipe the first is right, or the status says it is not:
    // unzip passes the second on where it skips an LZMA first.
    const run_result piped = vexa_with({"copyout", "dup.zip", "dup.txt", "/dev/stdout"});
    EXPECT_TRUE((piped.exit_code == 0 && piped.out == "the first dup\n") || piped.exit_code == 255)
        << what << ": " << piped.exit_code << " " << piped.out;
    if (std::string_view(first) == "deflated") {
      EXPECT_EQ(piped.exit_code, 0) << what;
    }
  }
}

TEST_F(copyout_other_methods, an_encrypted_member_still_fails_without_a_prompt) {
  ASSERT_EQ(
      run_program({"7z", "a", "-tzip", "-mm=LZMA", "-psecret", "locked.zip", "text.txt"}, clean_options()).exit_code,
      0);
  write_file(dir / "out", "earlier");
  const terminal_run run =
      run_in_terminal(vexa_argv({"copyout", "locked.zip", "text.txt", "out"}), clean_options(), 20);
  ASSERT_FALSE(run.timed_out) << "copyout asked for a password";
  EXPECT_TRUE(run.result.exit_code == 81 || run.result.exit_code == 82) << run.result.exit_code;
  EXPECT_EQ(run.terminal, "");
  EXPECT_EQ(read_file(dir / "out"), "");
}

// xz and PPMd members, as 7-Zip writes them, put byte-wise beside others
// that libarchive would take for them: a stored "a\b.txt" before an
// "a/b.txt", a name held twice, bytes before the archive that its offsets
// do not count, a socket's mode. The decoder finds each by its entry: the
// bytes are the member's, or the status says it failed and DEST is empty.
TEST_F(copyout_other_methods, a_member_is_found_by_its_entry_whatever_its_name) {
  static constexpr const char* script = R"(import struct, sys, zipfile, zlib
folder, kind = sys.argv[1], sys.argv[2]
data = open(folder + '/' + kind + '.zip', 'rb').read()
info = zipfile.ZipFile(folder + '/' + kind + '.zip').infolist()[0]
at = info.header_offset + 30 + sum(struct.unpack('<HH', data[info.header_offset + 26:info.header_offset + 30]))
packed = data[at:at + info.compress_size]
def member(name, mode=0o100644, crc=None):
    return (name, info.compress_type, info.CRC if crc is None else crc, packed, info.file_size, mode)
def stored(name, bytes):
    return (name, 0, zlib.crc32(bytes), bytes, len(bytes), 0o100644)
def write(name, members, lead=b''):
    out, central = b'', b''
    for name_text, method, crc, packed_bytes, size, mode in members:
        raw = name_text.encode()
        head = struct.pack('<HHHHIIIHH', 0, method, 0, 0x21, crc, len(packed_bytes), size, len(raw), 0)
        central += (struct.pack('<IHH', 0x02014b50, 0x033f, 63) + head +
                    struct.pack('<HHHII', 0, 0, 0, mode << 16, len(out)) + raw)
        out += struct.pack('<IH', 0x04034b50, 63) + head + raw + packed_bytes
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(members), len(members), len(central), len(out), 0)
    open(folder + '/' + kind + '-' + name + '.zip', 'wb').write(lead + out + central + end)
lead = b'a stub its offsets do not count\n'
write('slashes', [stored('a\\b.txt', b'stored first'), member('a/b.txt')])
write('backslash', [member('a\\b.txt')])
write('twice', [member('d.txt'), stored('d.txt', b'the second')], lead)
write('led', [stored('a\\b.txt', b'stored first'), member('a/b.txt')], lead)
write('socket', [member('s.txt', 0o140644)])
write('crc', [member('c.txt', crc=info.CRC ^ 1)]))";
  for (const char* kind : {"xz", "PPMd"}) {
    ASSERT_EQ(run_program({"7z", "a", "-tzip", std::string("-mm=") + kind, std::string(kind) + ".zip", "text.txt"},
                          clean_options())
                  .exit_code,
              0);
    ASSERT_EQ(run_program({"python3", "-c", script, dir.path().string(), kind}).exit_code, 0) << kind;
    struct copy {
      std::string archive;
      std::string member;
      std::optional<std::string> bytes;  // nullopt: no bytes, and not 0
    };
    const std::string k(kind);
    const copy copies[] = {
        {k + "-slashes.zip", "a/b.txt", text},    {k + "-slashes.zip", "a\\b.txt", "stored first"},
        {k + "-backslash.zip", "a\\b.txt", text}, {k + "-twice.zip", "d.txt", text},
        {k + "-led.zip", "a/b.txt", text},        {k + "-led.zip", "a\\b.txt", "stored first"},
        {k + "-socket.zip", "s.txt", text},       {k + "-crc.zip", "c.txt", std::nullopt},
    };
    for (const copy& c : copies) {
      const std::string where = c.archive + " " + c.member;
      for (const char* dest : {"out", "/dev/stdout"}) {
        write_file(dir / "out", "earlier");
        const run_result r = vexa_with({"copyout", c.archive, c.member, dest});
        const std::string got = std::string_view(dest) == "out" ? read_file(dir / "out") : r.out;
        if (c.bytes) {
          EXPECT_EQ(r.exit_code, 0) << where << " into " << dest;
          EXPECT_TRUE(got == *c.bytes) << where << " into " << dest << ": " << got.size() << " bytes";
        } else {
          EXPECT_EQ(r.exit_code, 2) << where << " into " << dest;
          if (std::string_view(dest) == "out") {
            EXPECT_EQ(got, "") << where;
          }
        }
      }
    }
  }
}

// A name held twice behind bytes that the offsets do not count: unzip
// warns and writes both; copyout gives the first, as without those bytes.
TEST_F(copyout_other_methods, a_name_held_twice_after_leading_bytes_gives_the_first) {
  make_archive(dir / "twice.zip", {{"d.txt", "the first one\n"}});
  ASSERT_EQ(run_program({"python3", "-c", R"(import sys, warnings, zipfile
warnings.simplefilter('ignore')
with zipfile.ZipFile(sys.argv[1], 'a') as z:
    z.writestr('d.txt', 'the second\n'))",
                         (dir / "twice.zip").string()})
                .exit_code,
            0);
  write_file(dir / "led.zip", std::string(100, 'x') + read_file(dir / "twice.zip"));
  ASSERT_EQ(run_program({"unzip", "-p", "led.zip", "d.txt"}, clean_options()).exit_code, 1) << "unzip warns";
  for (const char* dest : {"out", "/dev/stdout"}) {
    write_file(dir / "out", "earlier");
    const run_result r = vexa_with({"copyout", "led.zip", "d.txt", dest});
    EXPECT_EQ(r.exit_code, 0) << dest;
    EXPECT_EQ(std::string_view(dest) == "out" ? read_file(dir / "out") : r.out, "the first one\n") << dest;
  }
}

}  // namespace
