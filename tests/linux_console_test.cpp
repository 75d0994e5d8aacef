// The built kol in a pseudo-terminal that the test opens: its blanking
// arrives on the terminal, its size is set, standard output stays clean.
// The terminal of whoever runs the tests is never touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace {

struct pty_run {
  // Stays -1 when forkpty fails or kol ends by a signal, so it matches no real exit status.
  int exit_code = -1;
  std::string terminal;  // what kol wrote to its controlling terminal
  std::string out;       // what it wrote to standard output
  winsize after{};
};

// winsize lists rows before columns: a start of {24, 80, 0, 0} is a screen 80 wide and 24 high.
pty_run run_kol_in_pty(const std::vector<std::string>& args, const std::string& term, winsize start) {
  std::vector<std::string> strings{KOL_PATH};
  strings.insert(strings.end(), args.begin(), args.end());
  // These pointers lead into strings, which must not grow or change from here until execve.
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::string term_entry = term;
  char* envp[] = {term_entry.data(), nullptr};

  // A memory file keeps standard output apart from the terminal, and unlike a pipe it needs no
  // reader while kol runs.
  const int out = ::memfd_create("kol-out", 0);
  int master = -1;
  // The child gets the new terminal as its controlling terminal and on descriptors 0, 1 and 2;
  // then dup2 moves only 1 to the memory file.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &start);
  if (pid == 0) {
    ::dup2(out, STDOUT_FILENO);
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  pty_run run;
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return run;
  }
  // Read before waiting: if kol filled the terminal's buffer it would block, and waitpid would
  // never return.
  run.terminal = read_to_end(master);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  ::ioctl(master, TIOCGWINSZ, &run.after);
  ::close(master);
  ::lseek(out, 0, SEEK_SET);
  // Parent and child share one file offset, which kol's writes moved to the end; hence the lseek
  // first.
  run.out = read_to_end(out);
  ::close(out);
  return run;
}

// For 2 columns and 2 rows: ESC 7, ESC [1;1H, two blanks, ESC [2;1H, two blanks, ESC 8. An octal
// escape takes at most three digits, so "\0337" is ESC and then the character 7.
std::string blanking(unsigned columns, unsigned rows) {
  std::string bytes = "\0337";
  for (unsigned r = 1; r <= rows; ++r) bytes += "\033[" + std::to_string(r) + ";1H" + std::string(columns, ' ');
  return bytes + "\0338";
}

TEST(linux_console, blanks_the_terminal_then_sets_its_size) {
  const pty_run run = run_kol_in_pty({"100x40"}, "TERM=linux", {24, 80, 0, 0});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.after.ws_col, 100);
  EXPECT_EQ(run.after.ws_row, 40);
  EXPECT_TRUE(run.terminal == blanking(80, 24)) << "the screen as it was is blanked, cursor saved and restored";
  EXPECT_EQ(run.out, "");
}

// A winsize field has 16 bits: 65668 - 65536 = 132 columns. The first run starts at 132x50, so a
// width of 80 can only come from kol.
TEST(linux_console, sets_the_default_and_the_low_16_bits) {
  EXPECT_EQ(run_kol_in_pty({}, "TERM=vt100", {50, 132, 0, 0}).after.ws_col, 80);
  const pty_run wrapped = run_kol_in_pty({"65668x50"}, "TERM=screen", {24, 80, 0, 0});
  EXPECT_EQ(wrapped.after.ws_col, 132);
  EXPECT_EQ(wrapped.after.ws_row, 50);
}

TEST(linux_console, keeps_the_pixel_size_it_reported) {
  const pty_run run = run_kol_in_pty({"132x50"}, "TERM=linux", {24, 80, 640, 384});
  EXPECT_EQ(run.after.ws_xpixel, 640);
  EXPECT_EQ(run.after.ws_ypixel, 384);
}

TEST(linux_console, leaves_the_terminal_alone_when_asked_for_help_or_under_xterm) {
  for (const auto& [arg, term] : {std::pair{"-h", "TERM=linux"}, std::pair{"100x40", "TERM=xterm"}}) {
    const pty_run run = run_kol_in_pty({arg}, term, {24, 80, 0, 0});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.terminal, "") << term;
    EXPECT_EQ(run.after.ws_col, 80) << term;
    EXPECT_EQ(run.after.ws_row, 24) << term;
    EXPECT_TRUE(run.out.starts_with("kol COLUMNSxLINES")) << term;
  }
}

}  // namespace
