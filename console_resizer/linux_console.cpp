// The video services on a Linux terminal: the controlling terminal stands
// for the console, its window size for the text mode.
#include "linux_console.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

// The services address one console, so the handle is not looked at.

int open_terminal() {
  int fd;
  do {
    // O_NOCTTY keeps the open from changing which terminal controls the process.
    fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool window_size(int tty, winsize& size) {
  int result;
  do {
    result = ::ioctl(tty, TIOCGWINSZ, &size);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

// A short write drops what was taken and goes on with the rest; a write of 0 bytes counts as
// failure, so the loop cannot spin.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

void append_cursor_move(std::string& out, unsigned row, unsigned column) {
  // The terminal counts rows and columns from 1, the services from 0: row 0, column 0 becomes
  // ESC[1;1H.
  out += "\033[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

}  // namespace

// A failed open is not reported here: tty_ stays negative, and each service then returns
// console_missing.
linux_console::linux_console() : tty_(open_terminal()) {}

linux_console::~linux_console() {
  if (tty_ >= 0) ::close(tty_);
}

std::uint16_t linux_console::VioGetMode(VIOMODEINFO* mode, std::uint16_t) {
  if (tty_ < 0) return console_missing;
  // The caller states its structure's size in cb; a smaller one is refused before the full
  // structure is written over it.
  if (mode->cb < sizeof *mode) return console_refused;
  winsize size{};
  if (!window_size(tty_, size)) return console_refused;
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
  if (tty_ < 0) return console_missing;
  winsize size{};
  if (!window_size(tty_, size)) return console_refused;

  std::string out = "\0337";  // save the cursor
  unsigned left = count;
  // Each pass fills one row, and later rows begin at column 0. On 80 columns, 10 characters from
  // row 2, column 75 become 5 there and 5 on row 3. What would fall below the last row is dropped,
  // and the call still succeeds.
  for (unsigned r = row, c = column; left > 0 && r < size.ws_row && c < size.ws_col; ++r, c = 0) {
    const unsigned run = std::min(left, static_cast<unsigned>(size.ws_col) - c);
    append_cursor_move(out, r, c);
    out.append(run, *character);
    left -= run;
  }
  out += "\0338";  // restore it
  return write_all(tty_, out) ? 0 : console_refused;
}

std::uint16_t linux_console::VioSetMode(VIOMODEINFO* mode, std::uint16_t) {
  if (tty_ < 0) return console_missing;
  if (mode->cb < sizeof *mode) return console_refused;
  // winsize takes rows before columns, then the pixel width and height.
  const winsize size{mode->row, mode->col, mode->hres, mode->vres};
  int result;
  do {
    result = ::ioctl(tty_, TIOCSWINSZ, &size);
  } while (result < 0 && errno == EINTR);
  return result == 0 ? 0 : console_refused;
}
