// The built kol on the terminals it meets, none of them the terminal of
// whoever runs the tests: a pseudo-terminal whose master side the test
// plays as an emulator that applies or ignores a resize request, a free
// Linux virtual console read back through its screen memory, and tmux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/vt.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace {

enum class emulator { applies_requests, ignores_requests };

struct pty_run {
  int exit_code = -1;
  bool timed_out = false;
  std::string terminal;  // what kol wrote to its controlling terminal
  std::string out;       // what it wrote to standard output
  bool asked = false;    // whether a resize request arrived
  winsize when_asked{};  // the size as kol left it when it asked
  winsize after{};
};

// A generous bound for a kol that should end well within a second.
constexpr std::chrono::seconds hang_limit{10};

std::vector<char*> argv_of(std::vector<std::string>& strings) {
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

// XTWINOPS 8: CSI 8 ; lines ; columns t.
const std::regex resize_request("\033\\[8;([0-9]+);([0-9]+)t");

// Plays the emulator: reads what kol writes until it ends and, when
// `applies`, answers a resize request as an emulator does, by setting the
// size on the master side.
void play_emulator(int master, emulator kind, pty_run& run) {
  const auto deadline = std::chrono::steady_clock::now() + hang_limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      return;
    }
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
    char bytes[4096];
    const ssize_t got = ::read(master, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // EIO: kol, its last user, is gone
    run.terminal.append(bytes, static_cast<std::size_t>(got));
    std::smatch request;
    if (run.asked || !std::regex_search(run.terminal, request, resize_request)) continue;
    run.asked = true;
    ::ioctl(master, TIOCGWINSZ, &run.when_asked);
    if (kind == emulator::ignores_requests) continue;
    const winsize applied{static_cast<unsigned short>(std::stoi(request[1])),
                          static_cast<unsigned short>(std::stoi(request[2])), 0, 0};
    ::ioctl(master, TIOCSWINSZ, &applied);
  }
}

// `closed` names a standard descriptor kol starts without, or is -1.
pty_run run_kol_in_pty(const std::vector<std::string>& args, const std::string& term, winsize start,
                       emulator kind = emulator::applies_requests, int closed = -1) {
  std::vector<std::string> strings{KOL_PATH};
  strings.insert(strings.end(), args.begin(), args.end());
  const std::vector<char*> argv = argv_of(strings);
  std::string term_entry = term;
  char* envp[] = {term_entry.data(), nullptr};

  const int out = ::memfd_create("kol-out", 0);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &start);
  if (pid == 0) {
    ::dup2(out, STDOUT_FILENO);
    if (closed >= 0) ::close(closed);
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  pty_run run;
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return run;
  }
  play_emulator(master, kind, run);
  if (run.timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  ::ioctl(master, TIOCGWINSZ, &run.after);
  ::close(master);
  ::lseek(out, 0, SEEK_SET);
  run.out = read_to_end(out);
  ::close(out);
  return run;
}

std::string blanking(unsigned columns, unsigned rows) {
  std::string bytes = "\0337\033[?6l";
  for (unsigned r = 1; r <= rows; ++r) bytes += "\033[" + std::to_string(r) + ";1H" + std::string(columns, ' ');
  return bytes + "\0338";
}

// The part of an emulator that blanking meets: the cursor saved and
// restored with origin mode (DECSC, DECRC), origin mode (DECOM), the
// scroll region (DECSTBM), cursor moves (CUP) and printed characters.
struct screen_model {
  unsigned rows, columns;
  std::vector<std::string> cells = std::vector<std::string>(rows, std::string(columns, '#'));
  unsigned row = 0, column = 0, top = 0, bottom = rows - 1;
  bool origin = false;
  unsigned saved_row = 0, saved_column = 0;
  bool saved_origin = false;

  void move_to(unsigned r, unsigned c) {
    row = origin ? std::min(top + r, bottom) : std::min(r, rows - 1);
    column = std::min(c, columns - 1);
  }
  void control_sequence(std::string_view parameters, char final_byte) {
    std::vector<unsigned> numbers;
    std::string digits(parameters.starts_with('?') ? parameters.substr(1) : parameters);
    std::replace(digits.begin(), digits.end(), ';', ' ');
    std::istringstream in(digits);
    for (unsigned n; in >> n;) numbers.push_back(n);
    const auto number = [&](std::size_t i) { return i < numbers.size() && numbers[i] > 0 ? numbers[i] : 1; };
    if (parameters == "?6" && (final_byte == 'h' || final_byte == 'l')) {
      origin = final_byte == 'h';
      move_to(0, 0);
    } else if (final_byte == 'r') {
      top = number(0) - 1;
      bottom = numbers.size() > 1 ? numbers[1] - 1 : rows - 1;
      move_to(0, 0);
    } else if (final_byte == 'H') {
      move_to(number(0) - 1, number(1) - 1);
    }
  }
  void feed(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      if (bytes.substr(at, 2) == "7") {
        saved_row = row, saved_column = column, saved_origin = origin;
        ++at;
      } else if (bytes.substr(at, 2) == "8") {
        row = saved_row, column = saved_column, origin = saved_origin;
        ++at;
      } else if (bytes.substr(at, 2) == "[") {
        const std::size_t end =
            bytes.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", at + 2);
        control_sequence(bytes.substr(at + 2, end - at - 2), bytes[end]);
        at = end;
      } else {
        cells[row][column] = bytes[at];
        column = std::min(column + 1, columns - 1);
      }
    }
  }
  std::size_t unblank_cells() const {
    std::size_t count = 0;
    for (const std::string& line : cells)
      count += static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) { return c != ' '; }));
    return count;
  }
};

bool same_size(const winsize& a, const winsize& b) {
  return a.ws_row == b.ws_row && a.ws_col == b.ws_col && a.ws_xpixel == b.ws_xpixel && a.ws_ypixel == b.ws_ypixel;
}

TEST(linux_console, blanks_then_asks_the_emulator_which_resizes) {
  const winsize start{24, 80, 640, 384};
  const pty_run run = run_kol_in_pty({"100x40"}, "TERM=linux", start);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.terminal, blanking(80, 24) + "\033[8;40;100t") << "the screen as it was is blanked, then the request";
  ASSERT_TRUE(run.asked);
  EXPECT_TRUE(same_size(run.when_asked, start)) << "kol never sets the size of a pseudo-terminal itself";
  EXPECT_EQ(run.after.ws_col, 100);
  EXPECT_EQ(run.after.ws_row, 40);
  EXPECT_EQ(run.out, "");
}

TEST(linux_console, leaves_the_size_to_an_emulator_that_ignores_the_request) {
  const winsize start{24, 80, 640, 384};
  const pty_run run = run_kol_in_pty({"100x30"}, "TERM=tmux-256color", start, emulator::ignores_requests);
  EXPECT_FALSE(run.timed_out) << "kol waits a bounded time";
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.terminal, blanking(80, 24) + "\033[8;30;100t");
  EXPECT_TRUE(same_size(run.after, start)) << "the kernel's size stays the emulator's";
}

// A program that ended with origin mode on and a scroll region set leaves
// cursor addresses counted from the region's top; the blanking must reach
// every cell all the same.
TEST(linux_console, blanks_the_whole_screen_whatever_scroll_region_a_program_left) {
  const pty_run run = run_kol_in_pty({"100x30"}, "TERM=linux", {24, 80, 0, 0});
  EXPECT_EQ(run.exit_code, 0);
  screen_model screen{24, 80};
  screen.feed("\033[5;20r\033[?6h");
  screen.feed(run.terminal);
  EXPECT_EQ(screen.unblank_cells(), 0u) << "cells the blanking missed";
  EXPECT_TRUE(screen.origin) << "origin mode as the program left it";
}

// With a standard descriptor closed, /dev/tty would otherwise take its
// number.
TEST(linux_console, works_with_a_standard_descriptor_closed) {
  for (const int closed : {0, 1, 2}) {
    const pty_run run = run_kol_in_pty({"100x40"}, "TERM=linux", {24, 80, 0, 0}, emulator::applies_requests, closed);
    EXPECT_EQ(run.exit_code, 0) << closed;
    EXPECT_EQ(run.terminal, blanking(80, 24) + "\033[8;40;100t") << closed;
    EXPECT_EQ(run.after.ws_col, 100) << closed;
  }
  const pty_run help = run_kol_in_pty({"-h"}, "TERM=linux", {24, 80, 0, 0}, emulator::applies_requests, 2);
  EXPECT_NE(help.out.find("kol -h"), std::string::npos) << "the usage text still reaches standard output";
}

TEST(linux_console, asks_for_the_default_and_the_low_16_bits) {
  const pty_run bare = run_kol_in_pty({}, "TERM=vt100", {50, 132, 0, 0});
  EXPECT_TRUE(bare.terminal.ends_with("\033[8;25;80t"));
  EXPECT_EQ(bare.after.ws_col, 80);
  EXPECT_EQ(bare.after.ws_row, 25);
  const pty_run wrapped = run_kol_in_pty({"65668x50"}, "TERM=screen", {24, 80, 0, 0});
  EXPECT_TRUE(wrapped.terminal.ends_with("\033[8;50;132t"));
  EXPECT_EQ(wrapped.after.ws_col, 132);
  EXPECT_EQ(wrapped.after.ws_row, 50);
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

// A virtual console that no one uses, opened without becoming this
// process's controlling terminal; its number, or 0 when there is none here.
int free_virtual_console() {
  const int console = ::open("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (console < 0) return 0;
  int number = 0;
  if (::ioctl(console, VT_OPENQRY, &number) != 0 || number <= 0) number = 0;
  ::close(console);
  const std::string active = read_file("/sys/class/tty/tty0/active");
  if (active == "tty" + std::to_string(number) + "\n") return 0;
  return number;
}

struct screen {
  unsigned rows = 0, columns = 0;
  std::string characters;  // rows times columns, attributes left out
};

// The console's screen memory, through a vcsa node of the test's own
// (character device 7, 128 + N): a header of rows, columns and cursor,
// then a character and an attribute byte for each cell. The header's bytes
// stop at 255, so the size comes from the terminal itself, opened
// anew: the end of the session that kol led hung up every earlier open.
screen read_screen(const std::filesystem::path& node, int number) {
  screen shown;
  if (::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(7, 128 + number)) != 0) {
    ADD_FAILURE() << "mknod " << node << ": " << std::strerror(errno);
    return shown;
  }
  const int tty = ::open(("/dev/tty" + std::to_string(number)).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  winsize size{};
  const bool sized = tty >= 0 && ::ioctl(tty, TIOCGWINSZ, &size) == 0;
  if (tty >= 0) ::close(tty);
  if (!sized) {
    ADD_FAILURE() << "the console's size cannot be read";
    return shown;
  }
  shown.rows = size.ws_row;
  shown.columns = size.ws_col;
  const std::string memory = read_file(node);
  if (memory.size() < 4 || static_cast<unsigned char>(memory[0]) != std::min(shown.rows, 255u) ||
      static_cast<unsigned char>(memory[1]) != std::min(shown.columns, 255u)) {
    ADD_FAILURE() << "the screen memory's header disagrees with the terminal's size " << shown.rows << "x"
                  << shown.columns << ": " << memory.size() << " bytes, header "
                  << (memory.size() < 2 ? -1 : static_cast<unsigned char>(memory[0])) << "x"
                  << (memory.size() < 2 ? -1 : static_cast<unsigned char>(memory[1]));
    return shown;
  }
  for (std::size_t at = 4; at + 1 < memory.size(); at += 2) shown.characters += memory[at];
  return shown;
}

// kol as the only user of a virtual console: a new session whose
// controlling terminal it is, with TERM=linux.
int run_kol_on_console(int number, const std::vector<std::string>& args) {
  std::vector<std::string> strings{KOL_PATH};
  strings.insert(strings.end(), args.begin(), args.end());
  const std::vector<char*> argv = argv_of(strings);
  std::string term = "TERM=linux";
  char* envp[] = {term.data(), nullptr};
  const std::string path = "/dev/tty" + std::to_string(number);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int tty = ::open(path.c_str(), O_RDWR);  // the session's controlling terminal now
    const int null_device = ::open("/dev/null", O_RDWR);
    if (tty < 0 || null_device < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(126);
    ::dup2(null_device, STDIN_FILENO);
    ::dup2(null_device, STDOUT_FILENO);
    ::dup2(null_device, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  return wait_program(pid).exit_code;
}

// Opens a virtual console without making it this process's controlling
// terminal; -1 when it cannot.
int open_console(int number) {
  return ::open(("/dev/tty" + std::to_string(number)).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

TEST(linux_console, sets_a_virtual_consoles_text_mode_read_back_from_its_screen) {
  if (::geteuid() != 0) GTEST_SKIP() << "a virtual console and mknod need root";
  const int number = free_virtual_console();
  if (number == 0) GTEST_SKIP() << "no free virtual console on this machine";
  int tty = open_console(number);
  ASSERT_GE(tty, 0) << "tty" << number;
  winsize original{};
  ASSERT_EQ(::ioctl(tty, TIOCGWINSZ, &original), 0);
  // A screen full of text, with origin mode on in a scroll region, as a
  // program may leave it.
  const std::string leftover = "\033[H" + std::string(80 * 24, '#') + "\033[5;20r\033[?6h";
  ASSERT_EQ(::write(tty, leftover.data(), leftover.size()), static_cast<ssize_t>(leftover.size()));
  ::close(tty);

  temp_dir dir;
  struct wanted {
    std::vector<std::string> args;
    unsigned columns, rows;
  };
  for (const wanted& w : {wanted{{"100x37"}, 100, 37}, wanted{{"0x12Cx30"}, 300, 30}, wanted{{}, 80, 25}}) {
    EXPECT_EQ(run_kol_on_console(number, w.args), 0);
    std::filesystem::remove(dir / "vcsa");
    const screen shown = read_screen(dir / "vcsa", number);
    EXPECT_EQ(shown.columns, w.columns) << "tty" << number;
    EXPECT_EQ(shown.rows, w.rows) << "tty" << number;
    EXPECT_EQ(shown.characters.size(), std::size_t{shown.rows} * shown.columns);
    EXPECT_EQ(std::count(shown.characters.begin(), shown.characters.end(), ' '),
              static_cast<std::ptrdiff_t>(shown.characters.size()))
        << "every cell blank";
  }
  tty = open_console(number);
  ASSERT_GE(tty, 0);
  EXPECT_EQ(::ioctl(tty, TIOCSWINSZ, &original), 0) << "the console's own size back";
  ::close(tty);
}

TEST(linux_console, leaves_a_tmux_pane_and_its_terminal_agreeing) {
  if (run_program({"sh", "-c", "command -v tmux"}).exit_code != 0) GTEST_SKIP() << "tmux is not installed";
  temp_dir dir;
  const std::string socket = (dir / "tmux.socket").string();
  const std::string report = (dir / "sizes").string();
  // The pane's program: kol, then what the terminal says, then what tmux
  // says, written where the test reads them.
  const std::string script = std::string(KOL_PATH) + " 100x30; stty size > " + report + "; tmux -S " + socket +
                             " display -p '#{pane_height} #{pane_width}' >> " + report;
  run_options options;
  options.environment = {"TMUX", "TERM=xterm-256color"};
  const run_result started = run_program({"tmux", "-S", socket, "-f", "/dev/null", "new-session", "-d", "-x", "80",
                                          "-y", "24", "sh", "-c", script + "; sleep 30"},
                                         options);
  ASSERT_EQ(started.exit_code, 0) << started.err;
  std::string sizes;
  for (int tries = 0; tries < 200 && std::count(sizes.begin(), sizes.end(), '\n') < 2; ++tries) {
    ::usleep(20'000);
    sizes = read_file(report);
  }
  run_program({"tmux", "-S", socket, "kill-server"}, options);
  std::istringstream lines(sizes);
  std::string terminal, pane;
  std::getline(lines, terminal);
  std::getline(lines, pane);
  EXPECT_FALSE(terminal.empty()) << sizes;
  EXPECT_EQ(terminal, pane) << "stty size and tmux's pane size";
}

}  // namespace
