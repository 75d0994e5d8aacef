// copyin into an archive whose file members are all encrypted: the new
// member is encrypted the same way under the archive's password, checked
// first, and opens in 7-Zip, bsdtar and (ZipCrypto) unzip with it and with
// no other; without the password nothing changes. The others stay byte for
// byte.
#include <gtest/gtest.h>
#include <keyutils.h>

#include <cstring>
#include <unordered_map>

#include "write_fixture.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* password = "copy in 42";

bool on_path(const std::string& program) {
  return run_program({"sh", "-c", "command -v \"$0\" >/dev/null", program}).exit_code == 0;
}

std::uint64_t word_at(const std::string& bytes, std::size_t at) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes.data() + at, sizeof word);
  return word;
}

// Where `bytes` holds a run of at least 64 bytes of `source`, the offset of
// one; npos where none. Any such run holds one of the source's aligned
// 32-byte blocks, found by its first 8 bytes and grown both ways.
std::size_t run_of_source(const std::string& source, const std::string& bytes) {
  constexpr std::size_t block = 32;
  constexpr std::size_t run = 64;
  std::unordered_map<std::uint64_t, std::size_t> blocks;
  for (std::size_t at = 0; at + block <= source.size(); at += block) blocks.emplace(word_at(source, at), at);
  for (std::size_t at = 0; at + block <= bytes.size(); ++at) {
    const auto found = blocks.find(word_at(bytes, at));
    if (found == blocks.end()) continue;
    std::size_t before = 0;
    while (before < at && before < found->second && bytes[at - before - 1] == source[found->second - before - 1])
      ++before;
    std::size_t after = 0;
    while (at + after < bytes.size() && found->second + after < source.size() &&
           bytes[at + after] == source[found->second + after])
      ++after;
    if (before + after >= run) return at - before;
  }
  return std::string::npos;
}

class encrypted_copyin : public write_fixture {
 protected:
  // Joins a new anonymous session keyring, which the programs run by the tests inherit, so that no
  // key from the caller's session can stand in for a password. Runs once, so the tests of this
  // suite share the keyring.
  static void SetUpTestSuite() { ASSERT_GE(keyctl_join_session_keyring(nullptr), 0); }

  void SetUp() override {
    fs::create_directory(dir / "src");
    write_file(dir / "src" / "old.txt", std::string(2000, 'o'));
    write_file(dir / "small.txt", "a new member\n");
    write_file(dir / "large.bin", random_bytes(6 << 20));  // past what is encoded in memory
    std::string text;
    for (int line = 0; text.size() < (6 << 20); ++line) text += "line " + std::to_string(line) + " of a long text\n";
    write_file(dir / "large.txt", text);  // the same, deflated
    // A start that does not compress, and a rest that does: written once
    // as it is, then again, deflated, under a new cipher.
    write_file(dir / "large.mixed", random_bytes(2 << 20) + text);
    write_file(dir / "askpass", "#!/bin/sh\necho \"$1\" >> \"" + (dir / "calls").string() +
                                    "\"\necho \"${ASKPASS_ANSWER-" + std::string(password) + "}\"\n");
    fs::permissions(dir / "askpass", fs::perms::owner_all);
  }

  // Runs inside src so that the member is stored as plain old.txt, which is why the archive's path
  // is given in full. A failed ASSERT leaves only this function, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void seven_zip(const std::string& archive, const std::string& method) {
    const run_result r = run_program(
        {"7z", "a", "-tzip", "-bd", "-bso0", std::string("-p") + password, method, (dir / archive).string(), "old.txt"},
        in(dir / "src"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  run_result with_askpass(const std::vector<std::string>& args, std::vector<std::string> settings = {}) {
    settings.push_back("VEXA_ASKPASS=" + (dir / "askpass").string());
    return vexa_with(args, settings);
  }

  // One line for each prompt, which holds as long as prompts have no newline in them. Before the
  // first call there is no file, and the count is 0.
  std::size_t calls() const {
    std::ifstream in(dir / "calls");
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

  // What `tool` makes of `member` under `with`.
  std::string opened_by(const std::string& tool, const std::string& archive, const std::string& member,
                        const std::string& with) {
    // Only the output is returned, not the exit code: a refused password shows as bytes other than
    // the member's. A tool not named here would leave argv empty.
    std::vector<std::string> argv;
    if (tool == "7z") argv = {"7z", "e", "-so", "-p" + with, archive, member};
    if (tool == "bsdtar") argv = {"bsdtar", "-xOf", archive, "--passphrase", with, member};
    if (tool == "unzip") argv = {"unzip", "-p", "-P", with, archive, member};
    return run_program(argv, in(dir.path())).out;
  }
};

TEST_F(encrypted_copyin, the_new_member_opens_with_the_archives_password_alone) {
  struct kind {
    std::string archive;
    std::string method;
    std::vector<std::string> tools;
  };
  const kind kinds[] = {{"aes.zip", "-mem=AES256", {"7z", "bsdtar"}},
                        {"zipcrypto.zip", "-mem=ZipCrypto", {"7z", "bsdtar", "unzip"}}};
  for (const kind& k : kinds) {
    ASSERT_NO_FATAL_FAILURE(seven_zip(k.archive, k.method));
    fs::copy_file(dir / k.archive, dir / "before.zip", fs::copy_options::overwrite_existing);
    EXPECT_EQ(with_askpass({"copyin", k.archive, "small.txt", "small.txt"}).exit_code, 0) << k.archive;
    EXPECT_EQ(with_askpass({"copyin", k.archive, "large.bin", "large.bin"}).exit_code, 0) << k.archive;
    EXPECT_EQ(with_askpass({"copyin", k.archive, "large.txt", "large.txt"}).exit_code, 0) << k.archive;
    EXPECT_EQ(with_askpass({"copyin", k.archive, "large.mixed", "large.mixed"}).exit_code, 0) << k.archive;
    EXPECT_EQ(
        kept_bytes_differ(dir / "before.zip", dir / k.archive, {"small.txt", "large.bin", "large.txt", "large.mixed"}),
        "")
        << k.archive;
    EXPECT_EQ(run_program({"7z", "t", std::string("-p") + password, k.archive}, in(dir.path())).exit_code, 0);
    EXPECT_NE(run_program({"7z", "t", "-pwrong", k.archive}, in(dir.path())).exit_code, 0) << k.archive;
    for (const std::string& tool : k.tools) {
      EXPECT_EQ(opened_by(tool, k.archive, "small.txt", password), "a new member\n") << tool << " " << k.archive;
      for (const char* large : {"large.bin", "large.txt", "large.mixed"})
        EXPECT_EQ(opened_by(tool, k.archive, large, password), read_file(dir / large)) << tool << " " << k.archive;
      EXPECT_NE(opened_by(tool, k.archive, "small.txt", "wrong"), "a new member\n") << tool << " " << k.archive;
    }
    if (k.archive == "zipcrypto.zip") {
      // Python's zipfile too; and random bytes stored, the rest deflated.
      static constexpr const char* script = R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(z.getinfo('large.bin').compress_type, z.getinfo('large.mixed').compress_type, end=' ')
sys.stdout.flush()
sys.stdout.buffer.write(z.read('large.mixed', pwd=sys.argv[2].encode())))";
      const run_result r = run_program({"python3", "-c", script, (dir / k.archive).string(), password});
      EXPECT_TRUE(r.out == "0 8 " + read_file(dir / "large.mixed")) << r.err;
    }
  }
  // No file beside the archives holds the password, nor do they in the clear.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().native();
    if (name == "askpass" || !entry.is_regular_file()) continue;
    EXPECT_EQ(read_file(entry.path()).find(password), std::string::npos) << name;
  }
  // Asked once for each archive, and the copyout after its copyin asks no more.
  EXPECT_EQ(calls(), 2u);
  write_file(dir / "out", "");
  EXPECT_EQ(with_askpass({"copyout", "aes.zip", "large.bin", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), read_file(dir / "large.bin"));
  EXPECT_EQ(calls(), 2u);
}

TEST_F(encrypted_copyin, without_the_password_nothing_changes) {
  ASSERT_NO_FATAL_FAILURE(seven_zip("a.zip", "-mem=AES256"));
  const std::string before = read_file(dir / "a.zip");
  EXPECT_EQ(vexa_with({"copyin", "a.zip", "small.txt", "small.txt"}, {"VEXA_ASKPASS", "SSH_ASKPASS"}).exit_code, 82);
  // The first run had no askpass to call, so the three calls counted below are all from this one,
  // given the wrong answer each time.
  EXPECT_EQ(with_askpass({"copyin", "a.zip", "small.txt", "small.txt"}, {"ASKPASS_ANSWER=wrong"}).exit_code, 82);
  EXPECT_EQ(calls(), 3u) << "asked three times in all";
  EXPECT_EQ(read_file(dir / "a.zip"), before);
  // rm and mkdir need no password; the folder entry is not encrypted.
  EXPECT_EQ(vexa_with({"mkdir", "a.zip", "folder"}, {"VEXA_ASKPASS", "SSH_ASKPASS"}).exit_code, 0);
  // Comes after the mkdir, so the folder entry is still there once the only encrypted member is
  // gone.
  EXPECT_EQ(vexa_with({"rm", "a.zip", "old.txt"}, {"VEXA_ASKPASS", "SSH_ASKPASS"}).exit_code, 0);
}

TEST_F(encrypted_copyin, into_an_archive_partly_encrypted_a_member_goes_in_the_clear) {
  ASSERT_NO_FATAL_FAILURE(seven_zip("a.zip", "-mem=ZipCrypto"));
  write_file(dir / "src" / "plain.txt", "plain");
  // Adds plain.txt unencrypted beside the encrypted old.txt, so that not all file members are
  // encrypted any more.
  ASSERT_EQ(run_program({"zip", "-q", (dir / "a.zip").string(), "plain.txt"}, in(dir / "src")).exit_code, 0);
  // Success with no askpass shows that no password was needed, and unzip then reads the member
  // without -P.
  EXPECT_EQ(vexa_with({"copyin", "a.zip", "small.txt", "small.txt"}, {"VEXA_ASKPASS", "SSH_ASKPASS"}).exit_code, 0);
  EXPECT_EQ(run_program({"unzip", "-p", "a.zip", "small.txt"}, in(dir.path())).out, "a new member\n");
}

// A wrong password that passes the check byte of every member, which one
// in 256 does for each: found by trying "wrong 0", "wrong 1", and so on.
std::string wrong_password_passing_check_bytes(const std::filesystem::path& archive) {
  static constexpr const char* script = R"(import binascii, struct, sys, zipfile
def turn(keys, byte):
    keys[0] = binascii.crc32(bytes([byte]), keys[0] ^ 0xffffffff) ^ 0xffffffff
    keys[1] = ((keys[1] + (keys[0] & 0xff)) * 134775813 + 1) & 0xffffffff
    keys[2] = binascii.crc32(bytes([keys[1] >> 24]), keys[2] ^ 0xffffffff) ^ 0xffffffff
def check_byte(password, head):
    keys, plain = [0x12345678, 0x23456789, 0x34567890], 0
    for byte in password:
        turn(keys, byte)
    for byte in head:
        t = (keys[2] | 2) & 0xffff
        plain = byte ^ (((t * (t ^ 1)) >> 8) & 0xff)
        turn(keys, plain)
    return plain
data = open(sys.argv[1], 'rb').read()
heads = []
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    at = info.header_offset + 30 + sum(struct.unpack('<HH', data[info.header_offset + 26:info.header_offset + 30]))
    heads.append((data[at:at + 12], info._raw_time >> 8 if info.flag_bits & 8 else info.CRC >> 24))
for n in range(1 << 22):
    password = b'wrong %d' % n
    if all(check_byte(password, head) == check for head, check in heads):
        print(password.decode(), end='')
        break)";
  return run_program({"python3", "-c", script, archive.string()}).out;
}

// Where a wrong password passes the check byte, only a member decoded
// whole tells: the smallest that is not empty, of any method the decoder
// reads, PPMd's too. The right one still goes in.
TEST_F(encrypted_copyin, a_wrong_password_that_passes_the_check_byte_changes_nothing) {
  write_file(dir / "src" / "empty.txt", "");
  ASSERT_EQ(run_program({"zip", "-q", "-P", password, (dir / "with-empty.zip").string(), "empty.txt", "old.txt"},
                        in(dir / "src"))
                .exit_code,
            0);
  ASSERT_NO_FATAL_FAILURE(seven_zip("bzip2.zip", "-mm=BZip2"));  // ZipCrypto, 7-Zip's default
  ASSERT_NO_FATAL_FAILURE(seven_zip("ppmd.zip", "-mm=PPMd"));
  for (const char* archive : {"with-empty.zip", "bzip2.zip", "ppmd.zip"}) {
    const std::string wrong = wrong_password_passing_check_bytes(dir / archive);
    ASSERT_NE(wrong, "") << archive;
    const std::string before = read_file(dir / archive);
    fs::remove(dir / "calls");
    EXPECT_EQ(with_askpass({"copyin", archive, "small.txt", "small.txt"}, {"ASKPASS_ANSWER=" + wrong}).exit_code, 82)
        << archive << " under " << wrong;
    EXPECT_EQ(calls(), 3u) << archive;
    EXPECT_TRUE(read_file(dir / archive) == before) << archive;

    EXPECT_EQ(with_askpass({"copyin", archive, "small.txt", "small.txt"}).exit_code, 0) << archive;
    EXPECT_EQ(opened_by("unzip", archive, "small.txt", password), "a new member\n") << archive;
    EXPECT_EQ(opened_by("7z", archive, "old.txt", password), std::string(2000, 'o')) << archive;
    EXPECT_EQ(run_program({"7z", "t", std::string("-p") + password, archive}, in(dir.path())).exit_code, 0) << archive;
  }
}

// Where every member is empty, none can prove a password: copyin takes it,
// as the check byte lets it, but keeps it for no later command.
TEST_F(encrypted_copyin, a_password_that_no_member_proves_is_used_but_not_kept) {
  write_file(dir / "src" / "empty.txt", "");
  ASSERT_EQ(
      run_program({"zip", "-q", "-P", password, (dir / "a.zip").string(), "empty.txt"}, in(dir / "src")).exit_code, 0);
  EXPECT_EQ(with_askpass({"copyin", "a.zip", "small.txt", "small.txt"}).exit_code, 0);
  EXPECT_EQ(opened_by("unzip", "a.zip", "small.txt", password), "a new member\n");
  EXPECT_EQ(calls(), 1u);
  write_file(dir / "out", "");
  EXPECT_EQ(with_askpass({"copyout", "a.zip", "small.txt", "out"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "a new member\n");
  EXPECT_EQ(calls(), 2u) << "asked again: nothing was kept";
}

// The writer proves a ZipCrypto password by running the decoder beside
// it. A decoder that cannot be run, or that is killed before it says, has
// said nothing of the password: copyin fails (255) without asking again,
// changes nothing, and keeps the password it had kept.
TEST_F(encrypted_copyin, a_decoder_that_says_nothing_is_no_wrong_password) {
  ASSERT_NO_FATAL_FAILURE(seven_zip("a.zip", "-mem=ZipCrypto"));
  ASSERT_EQ(with_askpass({"copyin", "a.zip", "small.txt", "small.txt"}).exit_code, 0);
  ASSERT_EQ(calls(), 1u);
  const fs::path built = fs::path(VEXA_PATH).parent_path().parent_path();
  const fs::path tools = dir / "tools";
  const fs::path decoder = tools / "libexec" / "vexa" / "vexa-decoder";
  fs::create_directories(decoder.parent_path());
  fs::create_directory(tools / "bin");
  fs::copy_file(VEXA_PATH, tools / "bin" / "vexa");
  fs::copy_file(built / "libexec" / "vexa" / "vexa-writer", decoder.parent_path() / "vexa-writer");
  // What a decoder killed as it runs (by the OOM killer, say) leaves.
  const std::string killed = "#!/bin/sh\nkill -KILL $$\n";
  for (const std::string decoder_is : {"missing", "not executable", "killed"}) {
    fs::remove(decoder);
    if (decoder_is == "not executable") {
      fs::copy_file(built / "libexec" / "vexa" / "vexa-decoder", decoder);
      fs::permissions(decoder, fs::perms::owner_read | fs::perms::owner_write);
    }
    if (decoder_is == "killed") {
      write_file(decoder, killed);
      fs::permissions(decoder, fs::perms::owner_all);
    }
    const std::string before = read_file(dir / "a.zip");
    const run_result r = run_program({(tools / "bin" / "vexa").string(), "copyin", "a.zip", "large.txt", "large.txt"},
                                     clean_options({"VEXA_ASKPASS=" + (dir / "askpass").string()}));
    EXPECT_EQ(r.exit_code, 255) << decoder_is << ": " << r.err;
    EXPECT_EQ(calls(), 1u) << decoder_is << ": the kept password was asked for again";
    EXPECT_TRUE(read_file(dir / "a.zip") == before) << decoder_is << ": the archive changed";
  }
  EXPECT_EQ(with_askpass({"copyin", "a.zip", "large.txt", "large.txt"}).exit_code, 0);
  EXPECT_EQ(calls(), 1u) << "the kept password was dropped";
  EXPECT_EQ(opened_by("unzip", "a.zip", "large.txt", password), read_file(dir / "large.txt"));
}

// A writer killed at any of its first writes leaves no run of the
// plaintext in the archive's folder: the archive, the work file, the
// rollback record. 5 MiB of random bytes are past what is encoded in
// memory, and deflate gives them as stored blocks, the source's own bytes.
TEST_F(encrypted_copyin, a_killed_writer_leaves_no_plaintext_in_the_folder) {
  if (!on_path("strace")) GTEST_SKIP() << "needs strace for the kills inside system calls";
  const std::string source = random_bytes(5 << 20);
  write_file(dir / "secret.bin", source);
  const fs::path shared = dir / "shared";
  for (const char* method : {"-mem=AES256", "-mem=ZipCrypto"}) {
    ASSERT_NO_FATAL_FAILURE(seven_zip("pristine.zip", method));
    bool finished = false;
    for (int nth = 1; nth <= 12 && !finished; ++nth) {
      const std::string what = std::string(method) + " pwrite64 #" + std::to_string(nth);
      fs::remove_all(shared);
      fs::create_directory(shared);
      fs::copy_file(dir / "pristine.zip", shared / "a.zip");
      std::vector<std::string> argv{"strace",    "-f", "-o",
                                    "/dev/null", "-e", "inject=pwrite64:signal=KILL:when=" + std::to_string(nth)};
      const std::vector<std::string> copy_in =
          vexa_argv({"copyin", (shared / "a.zip").string(), "secret.bin", (dir / "secret.bin").string()});
      argv.insert(argv.end(), copy_in.begin(), copy_in.end());
      const run_result killed = run_program(argv, clean_options({"VEXA_ASKPASS=" + (dir / "askpass").string()}));
      finished = killed.exit_code == 0;  // the write made fewer such calls
      for (const auto& file : fs::directory_iterator(shared))
        EXPECT_EQ(run_of_source(source, read_file(file.path())), std::string::npos) << what << ": " << file.path();
    }
    EXPECT_FALSE(finished) << method << ": fewer than 12 writes, so fewer kills than meant";
    fs::remove(dir / "pristine.zip");
  }
}

}  // namespace
