// Encrypted members copied out with a password that an askpass program
// gives: asked once per archive while the kernel keeps it, never seen on a
// command line or in an environment, and refused, DEST empty, whenever it
// does not open the member. Each test runs in a session keyring of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <keyutils.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "real_unzip_fixture.hpp"
#include "vexa/passwords/password_keyring.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* password = "correct horse 7";

std::string random_bytes(std::size_t size) {
  std::mt19937 generator(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

class passwords : public real_unzip {
 protected:
  static void SetUpTestSuite() { ASSERT_GE(keyctl_join_session_keyring(nullptr), 0); }

  passwords() {
    fs::create_directory(dir / "src");
    write_file(dir / "src" / "text.txt", std::string(3000, 'x') + "text\n");
    write_file(dir / "src" / "small.txt", "small");
    write_file(dir / "src" / "random.bin", random_bytes(1 << 20));
    // An askpass that counts its calls and prints the password, or what
    // ASKPASS_ANSWER says, or the file ASKPASS_ANSWER_FILE, and exits with
    // ASKPASS_STATUS.
    write_file(dir / "askpass", R"(#!/bin/sh
echo "$1" >> "$ASKPASS_CALLS"
if [ -n "$ASKPASS_ANSWER_FILE" ]; then cat "$ASKPASS_ANSWER_FILE"; else printf '%s\n' "${ASKPASS_ANSWER-)" +
                                    std::string(password) + R"(}"; fi
exit "${ASKPASS_STATUS:-0}"
)");
    fs::permissions(dir / "askpass", fs::perms::owner_all);
  }

  // 7-Zip's AES-256, AES-128 and ZipCrypto, Info-ZIP's ZipCrypto.
  void make_encrypted(const std::string& archive, const std::vector<std::string>& options,
                      const std::string& with = password) {
    std::vector<std::string> argv{"7z", "a", "-tzip", "-bd", "-bso0", "-p" + with};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {(dir / archive).string(), "text.txt", "small.txt", "random.bin"});
    const run_result r = run_program(argv, in(dir / "src"));
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  run_result copy_out(const std::string& archive, const std::string& member, std::vector<std::string> settings = {}) {
    settings.insert(settings.begin(),
                    {"VEXA_ASKPASS=" + (dir / "askpass").string(), "ASKPASS_CALLS=" + (dir / "calls").string()});
    return vexa_with({"copyout", archive, member, "out"}, settings);
  }

  std::size_t calls() const {
    std::ifstream in(dir / "calls");
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }
};

TEST_F(passwords, every_kind_of_encryption_opens_with_the_password_asked_once) {
  struct kind {
    std::string archive;
    std::vector<std::string> options;
  };
  const kind kinds[] = {{"aes256.zip", {"-mem=AES256"}},
                        {"aes128.zip", {"-mem=AES128", "-mm=Copy"}},
                        {"zipcrypto.zip", {"-mem=ZipCrypto"}},
                        {"bzip2-aes.zip", {"-mem=AES256", "-mm=BZip2"}},
                        {"bzip2-zipcrypto.zip", {"-mem=ZipCrypto", "-mm=BZip2"}},
                        {"ppmd-zipcrypto.zip", {"-mem=ZipCrypto", "-mm=PPMd"}},
                        {"lzma.zip", {"-mem=AES256", "-mm=LZMA"}}};
  for (const kind& k : kinds) {
    ASSERT_NO_FATAL_FAILURE(make_encrypted(k.archive, k.options));
    fs::remove(dir / "calls");
    for (const char* member : {"text.txt", "small.txt", "random.bin", "text.txt"}) {
      write_file(dir / "out", "earlier");
      EXPECT_EQ(copy_out(k.archive, member).exit_code, 0) << k.archive << " " << member;
      EXPECT_EQ(read_file(dir / "out"), read_file(dir / "src" / member)) << k.archive << " " << member;
    }
    EXPECT_EQ(calls(), 1u) << k.archive;
  }
  EXPECT_EQ(read_file(dir / "calls"), "Password for lzma.zip:\n");

  // Info-ZIP's zip, and SSH_ASKPASS where VEXA_ASKPASS is not set.
  ASSERT_EQ(
      run_program({"zip", "-q", "-P", password, (dir / "iz.zip").string(), "text.txt"}, in(dir / "src")).exit_code, 0);
  const run_result r =
      vexa_with({"copyout", "iz.zip", "text.txt", "out"},
                {"SSH_ASKPASS=" + (dir / "askpass").string(), "ASKPASS_CALLS=" + (dir / "calls").string()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), read_file(dir / "src" / "text.txt"));
}

TEST_F(passwords, asks_again_once_the_archive_changes_or_nothing_is_kept) {
  ASSERT_NO_FATAL_FAILURE(make_encrypted("a.zip", {"-mem=AES256"}));
  EXPECT_EQ(copy_out("a.zip", "small.txt").exit_code, 0);
  EXPECT_EQ(copy_out("a.zip", "small.txt").exit_code, 0);
  EXPECT_EQ(calls(), 1u);
  const auto when = fs::last_write_time(dir / "a.zip");
  fs::last_write_time(dir / "a.zip", when + std::chrono::seconds(1));
  EXPECT_EQ(copy_out("a.zip", "small.txt").exit_code, 0);
  EXPECT_EQ(calls(), 2u) << "a changed archive is another archive";
  for (int i = 0; i < 2; ++i) EXPECT_EQ(copy_out("a.zip", "small.txt", {"VEXA_PASSWORD_TIMEOUT=0"}).exit_code, 0);
  EXPECT_EQ(calls(), 4u) << "a timeout of 0 keeps nothing";
  EXPECT_EQ(read_file(dir / "out"), "small");
}

TEST_F(passwords, a_wrong_or_missing_password_gives_82_and_an_empty_dest) {
  ASSERT_NO_FATAL_FAILURE(make_encrypted("aes.zip", {"-mem=AES256"}));
  ASSERT_NO_FATAL_FAILURE(make_encrypted("zc.zip", {"-mem=ZipCrypto"}));
  struct refusal {
    std::vector<std::string> settings;
    std::size_t asked;
  };
  const refusal refusals[] = {
      {{"ASKPASS_ANSWER=wrong"}, 3},                                  // asked three times in all
      {{"ASKPASS_STATUS=1"}, 1},                                      // cancelled
      {{"ASKPASS_ANSWER=" + std::string(5000, 'p')}, 1},              // longer than any password
      {{"VEXA_ASKPASS=" + (dir / "missing").string()}, 0},            // no such program
      {{"VEXA_ASKPASS=" + (dir / "src" / "small.txt").string()}, 0},  // not executable
  };
  for (const char* archive : {"aes.zip", "zc.zip"}) {
    for (const refusal& r : refusals) {
      fs::remove(dir / "calls");
      write_file(dir / "out", "earlier");
      std::vector<std::string> settings{"VEXA_PASSWORD_TIMEOUT=0"};
      settings.insert(settings.end(), r.settings.begin(), r.settings.end());
      EXPECT_EQ(copy_out(archive, "random.bin", settings).exit_code, 82) << archive << " " << r.settings.front();
      EXPECT_EQ(read_file(dir / "out"), "") << archive << " " << r.settings.front();
      EXPECT_EQ(calls(), r.asked) << archive << " " << r.settings.front();
    }
  }
}

TEST_F(passwords, without_an_askpass_unzip_refuses_as_it_always_did) {
  ASSERT_NO_FATAL_FAILURE(make_encrypted("aes.zip", {"-mem=AES256"}));
  ASSERT_NO_FATAL_FAILURE(make_encrypted("zc.zip", {"-mem=ZipCrypto"}));
  write_file(dir / "out", "earlier");
  EXPECT_EQ(vexa_with({"copyout", "aes.zip", "text.txt", "out"}, {"VEXA_ASKPASS", "SSH_ASKPASS"}).exit_code, 81);
  EXPECT_EQ(vexa_with({"copyout", "zc.zip", "text.txt", "out"}, {"VEXA_ASKPASS", "SSH_ASKPASS"}).exit_code, 82);
  EXPECT_EQ(read_file(dir / "out"), "");
  // unzip says 81 of a method it lacks under ZipCrypto; the password is
  // what is missing, which would let the decoder read it.
  for (const char* method : {"-mm=LZMA", "-mm=PPMd", "-mm=xz"}) {
    const std::string archive = std::string("zc") + (method + 4) + ".zip";
    ASSERT_NO_FATAL_FAILURE(make_encrypted(archive, {"-mem=ZipCrypto", method}));
    EXPECT_EQ(vexa_with({"copyout", archive, "text.txt", "out"}, {"VEXA_ASKPASS", "SSH_ASKPASS"}).exit_code, 82)
        << method;
    EXPECT_EQ(read_file(dir / "out"), "") << method;
  }
}

TEST_F(passwords, a_damaged_member_or_a_foreign_key_is_no_password) {
  ASSERT_NO_FATAL_FAILURE(make_encrypted("a.zip", {"-mem=AES256", "-mm=Copy"}));
  // A key of the archive's name that vexa did not write is not taken.
  struct stat about {};
  ASSERT_EQ(::stat((dir / "a.zip").c_str(), &about), 0);
  const std::string name = "vexa:" + archive_identity(about);
  ASSERT_GE(add_key("user", name.c_str(), password, std::strlen(password), KEY_SPEC_SESSION_KEYRING), 0);
  EXPECT_EQ(copy_out("a.zip", "text.txt").exit_code, 0);
  EXPECT_EQ(calls(), 1u);

  // A method inside that the decoder lacks is unsupported, as to unzip.
  ASSERT_NO_FATAL_FAILURE(make_encrypted("deflate64.zip", {"-mem=AES256", "-mm=Deflate64"}));
  write_file(dir / "out", "earlier");
  EXPECT_EQ(copy_out("deflate64.zip", "text.txt").exit_code, 81);
  EXPECT_EQ(read_file(dir / "out"), "");

  // A byte of the encrypted data flipped: the authentication code fails.
  std::string bytes = read_file(dir / "a.zip");
  const std::size_t at = bytes.find("random.bin") + 10 + 11 + 16 + 2 + 1000;
  bytes[at] = static_cast<char>(bytes[at] ^ 1);
  write_file(dir / "b.zip", bytes);
  write_file(dir / "out", "earlier");
  EXPECT_EQ(copy_out("b.zip", "random.bin").exit_code, 2);
  EXPECT_EQ(read_file(dir / "out"), "");
}

// An empty member opens under any password that passes ZipCrypto's check
// byte: copying it out keeps none, so the next member asks again.
TEST_F(passwords, a_password_that_no_member_proves_is_not_kept) {
  write_file(dir / "src" / "empty.txt", "");
  ASSERT_EQ(
      run_program({"zip", "-q", "-P", password, (dir / "a.zip").string(), "empty.txt", "small.txt"}, in(dir / "src"))
          .exit_code,
      0);
  write_file(dir / "out", "earlier");
  EXPECT_EQ(copy_out("a.zip", "empty.txt").exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "");
  EXPECT_EQ(copy_out("a.zip", "small.txt").exit_code, 0);
  EXPECT_EQ(read_file(dir / "out"), "small");
  EXPECT_EQ(calls(), 2u) << "the empty member proved nothing";
  EXPECT_EQ(copy_out("a.zip", "empty.txt").exit_code, 0);
  EXPECT_EQ(calls(), 2u) << "the member that proved it kept it";
}

// Without an askpass unzip is given the empty password, which passes the
// check byte of about one member in 256; unzip then reads garbage and says
// 2 of a deflated member, 6 (no memory) of a bzip2 one. The entry says the
// member is encrypted: that is 82, never damage.
TEST_F(passwords, without_a_password_an_encrypted_member_is_never_damaged) {
  // zip's encryption header is random: members are made until the empty
  // password passes one's check byte.
  static constexpr const char* script = R"(import binascii, os, struct, subprocess, sys, zipfile
def turn(keys, byte):
    keys[0] = binascii.crc32(bytes([byte]), keys[0] ^ 0xffffffff) ^ 0xffffffff
    keys[1] = ((keys[1] + (keys[0] & 0xff)) * 134775813 + 1) & 0xffffffff
    keys[2] = binascii.crc32(bytes([keys[1] >> 24]), keys[2] ^ 0xffffffff) ^ 0xffffffff
def check_byte(head):
    keys, plain = [0x12345678, 0x23456789, 0x34567890], 0
    for byte in head:
        t = (keys[2] | 2) & 0xffff
        plain = byte ^ (((t * (t ^ 1)) >> 8) & 0xff)
        turn(keys, plain)
    return plain
folder, method = sys.argv[1], sys.argv[2:]
name = folder + '/try.zip'
for n in range(5000):
    open(folder + '/src/n.txt', 'w').write('attempt %d ' % n * 50)
    subprocess.run(['zip', '-q', '-P', 'pw'] + method + [name, 'n.txt'], cwd=folder + '/src', check=True)
    info, data = zipfile.ZipFile(name).infolist()[0], open(name, 'rb').read()
    at = info.header_offset + 30 + sum(struct.unpack('<HH', data[info.header_offset + 26:info.header_offset + 30]))
    if check_byte(data[at:at + 12]) == (info._raw_time >> 8 if info.flag_bits & 8 else info.CRC >> 24):
        print(n)
        break
    os.remove(name))";
  for (const std::vector<std::string>& method : {std::vector<std::string>{}, std::vector<std::string>{"-Z", "bzip2"}}) {
    const std::string what = method.empty() ? "deflated" : "bzip2";
    fs::remove(dir / "try.zip");
    std::vector<std::string> argv{"python3", "-c", script, dir.path().string()};
    argv.insert(argv.end(), method.begin(), method.end());
    const run_result found = run_program(argv);
    ASSERT_EQ(found.exit_code, 0) << what << ": " << found.err;
    ASSERT_NE(found.out, "") << what << ": no member that the empty password passes";
    ASSERT_NE(run_program({"unzip", "-p", "-P", "", "try.zip", "n.txt"}, in(dir.path())).exit_code, 0)
        << what << ": unzip reads garbage";
    write_file(dir / "out", "earlier");
    EXPECT_EQ(vexa_with({"copyout", "try.zip", "n.txt", "out"}, {"VEXA_ASKPASS", "SSH_ASKPASS"}).exit_code, 82) << what;
    EXPECT_EQ(read_file(dir / "out"), "") << what;
  }
}

// The decoder held on a FIFO that is not read: the password is on no
// process's command line and in no environment meanwhile.
TEST_F(passwords, the_password_reaches_no_command_line_and_no_environment) {
  // One of this test's own, which the askpass reads from a file: other
  // tests give theirs to 7z and zip on their command lines.
  const std::string own = "fifo held " + std::to_string(::getpid());
  ASSERT_NO_FATAL_FAILURE(make_encrypted("a.zip", {"-mem=AES256", "-mm=Copy"}, own));
  write_file(dir / "answer", own + "\n");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::thread copying([&] {
    const run_result r =
        vexa_with({"copyout", "a.zip", "random.bin", "fifo"},
                  {"VEXA_ASKPASS=" + (dir / "askpass").string(), "ASKPASS_CALLS=" + (dir / "calls").string(),
                   "VEXA_PASSWORD_TIMEOUT=0", "ASKPASS_ANSWER_FILE=" + (dir / "answer").string()});
    EXPECT_EQ(r.exit_code, 0);
  });
  // Wait until the decoder runs, its writes held by the full FIFO.
  bool decoder_seen = false;
  for (int tries = 0; tries < 200 && !decoder_seen; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const auto& process : fs::directory_iterator("/proc")) {
      if (read_file(process.path() / "cmdline").find("vexa-decoder") != std::string::npos) decoder_seen = true;
    }
  }
  EXPECT_TRUE(decoder_seen);
  for (const auto& process : fs::directory_iterator("/proc")) {
    for (const char* file : {"cmdline", "environ"}) {
      std::ifstream in(process.path() / file, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text.find(own), std::string::npos) << process.path() / file;
    }
  }
  std::string got;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno != EAGAIN) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  copying.join();
  ::close(reader);
  EXPECT_EQ(got, read_file(dir / "src" / "random.bin"));
}

// The password is what comes before the first line feed, or all that comes
// where none does, up to 1,024 bytes either way. (7-Zip takes no password
// so long; libarchive does.)
TEST_F(passwords, a_password_of_1024_bytes_is_taken_with_or_without_its_line_feed) {
  std::string longest(1024, 'p');
  for (std::size_t at = 0; at < longest.size(); at += 7) longest[at] = static_cast<char>('a' + at % 26);
  for (const char* encryption : {"aes256", "zipcrypt"}) {
    const run_result made =
        run_program({"bsdtar", "--format", "zip", "--options", std::string("zip:encryption=") + encryption,
                     "--passphrase", longest, "-cf", (dir / (std::string(encryption) + ".zip")).string(), "text.txt"},
                    in(dir / "src"));
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  struct answer {
    std::string printed;
    int status;
  };
  const answer answers[] = {{longest + "\n", 0},
                            {longest, 0},
                            {longest + "\nwhat follows the line is no part of it\n", 0},
                            {longest + "p\n", 82},
                            {longest.substr(1) + "\n", 82}};
  for (const char* archive : {"aes256.zip", "zipcrypt.zip"}) {
    for (const answer& a : answers) {
      write_file(dir / "answer", a.printed);
      write_file(dir / "out", "earlier");
      const run_result r = copy_out(archive, "text.txt",
                                    {"VEXA_PASSWORD_TIMEOUT=0", "ASKPASS_ANSWER_FILE=" + (dir / "answer").string()});
      EXPECT_EQ(r.exit_code, a.status) << archive << ": " << a.printed.size() << " bytes printed";
      EXPECT_EQ(read_file(dir / "out"), a.status == 0 ? read_file(dir / "src" / "text.txt") : "")
          << archive << ": " << a.printed.size() << " bytes printed";
    }
  }
}

// An askpass that leaves a child behind, holding its standard output and
// whatever else it was given: vexa takes the password without waiting for
// that child, which got no descriptor of the archive, so that the reading
// lock ends with vexa and the next write gives 0 (75 after 10 seconds
// where a child holds it).
TEST_F(passwords, a_child_the_askpass_leaves_behind_holds_neither_vexa_nor_the_archive) {
  ASSERT_NO_FATAL_FAILURE(make_encrypted("a.zip", {"-mem=AES256"}));
  write_file(dir / "lingering", R"(#!/bin/sh
sleep 30 2>/dev/null &
echo $! > "$LINGERING_PID"
printf "$LINGERING_FORMAT" ")" + std::string(password) +
                                    R"("
)");
  fs::permissions(dir / "lingering", fs::perms::owner_all);
  for (const char* format : {"%s\\n", "%s"}) {
    write_file(dir / "out", "earlier");
    const run_result r =
        vexa_with({"copyout", "a.zip", "text.txt", "out"},
                  {"VEXA_ASKPASS=" + (dir / "lingering").string(), "VEXA_PASSWORD_TIMEOUT=0",
                   "LINGERING_PID=" + (dir / "pid").string(), std::string("LINGERING_FORMAT=") + format});
    const pid_t child = std::stoi(read_file(dir / "pid"));
    EXPECT_EQ(r.exit_code, 0) << format;
    EXPECT_EQ(read_file(dir / "out"), read_file(dir / "src" / "text.txt")) << format;
    EXPECT_EQ(::kill(child, 0), 0) << format << ": vexa waited for the child's end";
    std::map<std::string, std::string> held;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd"))
      held[fd.path().filename().string()] = fs::read_symlink(fd.path()).string();
    EXPECT_EQ(held.size(), 3u) << format << ": " << testing::PrintToString(held);
    EXPECT_EQ(held["0"], "/dev/null") << format;
    EXPECT_TRUE(held["1"].starts_with("pipe:")) << format << ": " << held["1"];
    EXPECT_EQ(vexa_with({"mkdir", "a.zip", std::string("folder") + (format[2] == '\\' ? "1" : "2")}).exit_code, 0)
        << format;
    ::kill(child, SIGKILL);
  }
}

}  // namespace
