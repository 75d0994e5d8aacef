// vexa-decoder --entry-at: the member whose central header lies at the
// offset given, and no other bytes for any other offset.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "real_unzip_fixture.hpp"

namespace {

namespace fs = std::filesystem;

using decoder = real_unzip;

std::string decoder_path() { return (fs::path(VEXA_PATH).parent_path().parent_path() / "libexec/vexa/vexa-decoder"); }

TEST_F(decoder, reads_the_member_whose_central_header_lies_at_the_offset_and_no_other) {
  static constexpr const char* script = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('a.txt', b'deflated ' * 100, zipfile.ZIP_DEFLATED)
    z.writestr('b.txt', b'stored')
data = open(sys.argv[1], 'rb').read()
first = data.find(b'PK\x01\x02')
print(first, data.find(b'PK\x01\x02', first + 4), len(data)))";
  const run_result made = run_program({"python3", "-c", script, (dir / "a.zip").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::istringstream offsets(made.out);
  std::uint64_t first = 0, second = 0, size = 0;
  offsets >> first >> second >> size;
  std::string deflated;
  for (int i = 0; i < 100; ++i) deflated += "deflated ";

  const auto decode = [&](std::uint64_t at) {
    return run_program({decoder_path(), "--entry-at", std::to_string(at), (dir / "a.zip").string()});
  };
  EXPECT_EQ(decode(first).out, deflated);
  EXPECT_EQ(decode(second).out, "stored");
  // a local header, the middle of a central one, the end records, past the end
  for (const std::uint64_t at : {std::uint64_t{0}, first + 1, second + 46, size - 22, size + 100}) {
    const run_result r = decode(at);
    EXPECT_EQ(r.exit_code, 1) << at;
    EXPECT_EQ(r.out, "") << at;
  }
  EXPECT_EQ(run_program({decoder_path(), "--entry-at", "12x", (dir / "a.zip").string()}).exit_code, 5);
}

// How a program ended, and the most virtual memory it held: read from
// /proc as it exits, held there by ptrace, so that a reservation it never
// touched counts too.
struct traced_run {
  int exit_code = -1;
  long vm_peak_kib = -1;
};

long vm_peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmPeak:")) return std::stol(line.substr(7));
  }
  return -1;
}

// LeakSanitizer, which a sanitized build runs at exit, cannot work under
// ptrace: the traced run goes without it.
traced_run run_traced(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  std::string no_leak_check = "ASAN_OPTIONS=";
  if (sanitizer != nullptr && *sanitizer != '\0') no_leak_check += std::string(sanitizer) + ":";
  no_leak_check += "detect_leaks=0";
  std::vector<char*> environment{no_leak_check.data()};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!std::string_view(*variable).starts_with("ASAN_OPTIONS=")) environment.push_back(*variable);
  }
  environment.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::execve(args[0], args.data(), environment.data());
    ::_exit(127);
  }
  traced_run run;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return run;
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  while (::waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) {
      run.exit_code = WEXITSTATUS(status);
      break;
    }
    if (WIFSIGNALED(status)) break;
    long passed = 0;  // the stop at exec, and at exit, are ptrace's own
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      run.vm_peak_kib = vm_peak_kib(pid);
    } else if (WSTOPSIG(status) != SIGTRAP) {
      passed = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, pid, nullptr, passed);
  }
  return run;
}

// An LZMA member's header may ask for a dictionary of 4 GiB. One larger
// than the member's data is never used, and is not allocated: the member
// decodes. One that the data's size would need is more than any member
// is given: 2, without reserving it. Either way the decoder holds less
// than 1 GiB more than it holds for a stored member (under 2 GiB in all
// where it is not sanitized, whose shadow memory reserves terabytes).
TEST_F(decoder, an_lzma_dictionary_of_4_gib_is_never_reserved) {
  static constexpr const char* script = R"(import lzma, struct, sys, zlib
text = b''.join(b'line %d of the text\n' % n for n in range(5000))
raw = lzma.compress(text, format=lzma.FORMAT_ALONE)[13:]
data = b'\x09\x14\x05\x00' + b'\x5d' + struct.pack('<I', 0xffffffff) + raw
out, central, offsets = b'', b'', []
for name, method, flags, packed, size, crc in ((b'stored.txt', 0, 0, text, len(text), zlib.crc32(text)),
                                               (b'small.txt', 14, 2, data, len(text), zlib.crc32(text)),
                                               (b'huge.bin', 14, 2, data, 0xfffffff0, 0)):
    head = struct.pack('<HHHHIIIHH', flags, method, 0, 0x21, crc, len(packed), size, len(name), 0)
    offsets.append(len(central))
    central += (struct.pack('<IHH', 0x02014b50, 0x033f, 63) + head +
                struct.pack('<HHHII', 0, 0, 0, 0o100644 << 16, len(out)) + name)
    out += struct.pack('<IH', 0x04034b50, 63) + head + name + packed
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 3, 3, len(central), len(out), 0)
open(sys.argv[1], 'wb').write(out + central + end)
open(sys.argv[2], 'wb').write(text)
print(*(len(out) + at for at in offsets)))";
  const run_result made = run_program({"python3", "-c", script, (dir / "a.zip").string(), (dir / "text.txt").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::istringstream offsets(made.out);
  std::uint64_t stored = 0, small = 0, huge = 0;
  offsets >> stored >> small >> huge;
  const auto decode = [&](std::uint64_t at) {
    return run_traced({decoder_path(), "--entry-at", std::to_string(at), (dir / "a.zip").string()});
  };
  const traced_run baseline = decode(stored);
  ASSERT_EQ(baseline.exit_code, 0);
  ASSERT_GT(baseline.vm_peak_kib, 0);
  const traced_run small_run = decode(small);
  EXPECT_EQ(small_run.exit_code, 0);
  EXPECT_LT(small_run.vm_peak_kib - baseline.vm_peak_kib, 1 << 20);
  const traced_run huge_run = decode(huge);
  EXPECT_EQ(huge_run.exit_code, 2);
  EXPECT_GT(huge_run.vm_peak_kib, 0);
  EXPECT_LT(huge_run.vm_peak_kib - baseline.vm_peak_kib, 1 << 20);
  EXPECT_EQ(run_program({decoder_path(), "--entry-at", std::to_string(small), (dir / "a.zip").string()}).out,
            read_file(dir / "text.txt"));

  write_file(dir / "out", "earlier");
  EXPECT_EQ(run_program({VEXA_PATH, "copyout", "a.zip", "huge.bin", "out"}, in(dir.path())).exit_code, 2);
  EXPECT_EQ(read_file(dir / "out"), "");
}

}  // namespace
