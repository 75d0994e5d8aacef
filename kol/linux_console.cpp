#include "linux_console.hpp"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "lib/positioned_io.hpp"
#include "lib/retry.hpp"
#include "lib/unique_fd.hpp"

namespace {

// The services address one console, so the handle is not looked at.

// ioctl(2); true when it succeeded.
template <typename Argument>
bool terminal_request(int tty, unsigned long request, Argument* argument) {
  return retry_on_eintr([&] { return ::ioctl(tty, request, argument); }) == 0;
}

bool window_size(int tty, winsize& size) { return terminal_request(tty, TIOCGWINSZ, &size); }

bool set_window_size(int tty, const winsize& size) { return terminal_request(tty, TIOCSWINSZ, &size); }

// Only a virtual console has a keyboard type; this is how the kbd tools
// tell one from a pseudo-terminal or a serial line.
bool is_virtual_console(int tty) {
  char type = 0;
  return terminal_request(tty, KDGKBTYPE, &type);
}

bool same_text_size(const winsize& a, const winsize& b) { return a.ws_row == b.ws_row && a.ws_col == b.ws_col; }

// How long an emulator gets to apply a resize request, and how often kol
// looks whether it has.
constexpr std::chrono::milliseconds emulator_answer_time{300};
constexpr long emulator_poll_ns = 5'000'000;

// Until the emulator has changed the size or the time is up; a sleep cut
// short by a signal (SIGWINCH, as the size changes) is only a shorter one.
winsize size_after_request(int tty, const winsize& before) {
  const auto deadline = std::chrono::steady_clock::now() + emulator_answer_time;
  winsize now = before;
  while (std::chrono::steady_clock::now() < deadline) {
    const timespec pause{0, emulator_poll_ns};
    ::nanosleep(&pause, nullptr);
    if (!window_size(tty, now)) return before;
    if (!same_text_size(now, before)) break;
  }
  return now;
}

// In a terminal emulator the size belongs to the emulator on the master
// side: set from here it would only change what programs believe, never
// the window. So the emulator is asked to resize its window (XTWINOPS 8:
// CSI 8 ; lines ; columns t), and sets the size itself when it does.
std::uint16_t ask_emulator(int tty, const winsize& wanted) {
  winsize before{};
  if (!window_size(tty, before)) return console_refused;
  const std::string request = "\033[8;" + std::to_string(wanted.ws_row) + ';' + std::to_string(wanted.ws_col) + 't';
  if (!write_all(tty, request.data(), request.size())) return console_refused;
  if (same_text_size(before, wanted)) return 0;
  return same_text_size(size_after_request(tty, before), wanted) ? 0 : console_refused;
}

void append_cursor_move(std::string& out, unsigned row, unsigned column) {
  out += "\033[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

}  // namespace

linux_console::linux_console() : tty_(open_file("/dev/tty", O_RDWR | O_NOCTTY)) {}

linux_console::~linux_console() = default;

std::uint16_t linux_console::VioGetMode(VIOMODEINFO* mode, std::uint16_t) {
  if (!tty_) return console_missing;
  if (mode->cb < sizeof *mode) return console_refused;
  winsize size{};
  if (!window_size(tty_.get(), size)) return console_refused;
  *mode = VIOMODEINFO{};
  mode->cb = sizeof *mode;
  mode->col = size.ws_col;
  mode->row = size.ws_row;
  mode->hres = size.ws_xpixel;
  mode->vres = size.ws_ypixel;
  return 0;
}

std::uint16_t linux_console::VioWrtNChar(const char* character, std::uint16_t count, std::uint16_t row,
                                         std::uint16_t column, std::uint16_t) {
  if (!tty_) return console_missing;
  winsize size{};
  if (!window_size(tty_.get(), size)) return console_refused;

  // Saving the cursor saves origin mode too, and restoring it brings that
  // back; in between, origin mode is off, so that the cells are addressed
  // from the screen's corner, not from a scroll region a program left set.
  std::string out = "\0337\033[?6l";
  unsigned left = count;
  for (unsigned r = row, c = column; left > 0 && r < size.ws_row && c < size.ws_col; ++r, c = 0) {
    const unsigned run = std::min(left, static_cast<unsigned>(size.ws_col) - c);
    append_cursor_move(out, r, c);
    out.append(run, *character);
    left -= run;
  }
  out += "\0338";  // restore it
  return write_all(tty_.get(), out.data(), out.size()) ? 0 : console_refused;
}

std::uint16_t linux_console::VioSetMode(VIOMODEINFO* mode, std::uint16_t) {
  if (!tty_) return console_missing;
  if (mode->cb < sizeof *mode) return console_refused;
  const winsize size{mode->row, mode->col, mode->hres, mode->vres};
  // The kernel turns a virtual console's new size into a text-mode change.
  if (is_virtual_console(tty_.get())) return set_window_size(tty_.get(), size) ? 0 : console_refused;
  return ask_emulator(tty_.get(), size);
}
