/*
 * Runs a separate program that asks the user for a password, and takes the first line it prints.
 * ask_password starts the program with a pipe as its standard output, and read_password polls that
 * pipe together with a descriptor that signals the program's end. The password counts only if the
 * reading succeeded and the program exited with code 0.
 */
#include "askpass.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "lib/child_process.hpp"
#include "lib/pipe_reading.hpp"
#include "lib/unique_fd.hpp"
#include "vexa/names/caret_notation.hpp"

extern char** environ;

std::string password_prompt(std::string_view archive) {
  const std::size_t slash = archive.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? archive : archive.substr(slash + 1);
  return "Password for " + caret_rendered(name.empty() ? archive : name, c1_controls::utf8) + ":";
}

namespace {

// How long the pipe is read past the askpass's own end: a background child
// of its that keeps its standard output open must not hold vexa.
constexpr auto linger_after_end = std::chrono::seconds(1);

// Rounded up, so that poll does not wake just before the deadline, and held at 0 or more, since a
// negative timeout would make poll wait without limit.
int milliseconds_until(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

bool read_password(int from, int asker_end, secret& password) {
  std::size_t filled = 0;
  bool line_ended = false;
  bool fits = true;
  std::array<char, 512> dropped{};
  std::array<pollfd, 2> watched{
      {{.fd = from, .events = POLLIN, .revents = 0}, {.fd = asker_end, .events = POLLIN, .revents = 0}}};
  std::optional<std::chrono::steady_clock::time_point> until;
  bool read = true;
  for (;;) {
    const int ready = ::poll(watched.data(), watched.size(), until ? milliseconds_until(*until) : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      read = ready == 0;
      break;
    }
    if (watched[1].revents != 0) {
      // poll skips a negative descriptor and leaves its revents 0, so the deadline is set once and
      // not pushed back.
      watched[1].fd = -1;
      until = std::chrono::steady_clock::now() + linger_after_end;
    }
    if (watched[0].revents == 0) continue;
    const bool keeping = fits && !line_ended;
    char* const into = keeping ? password.data() + filled : dropped.data();
    // One byte past the longest password leaves room for its newline; a line that fills that byte
    // with anything else is too long.
    const std::size_t room = keeping ? longest_password + 1 - filled : dropped.size();
    const ssize_t got = read_some(from, into, room);
    if (got <= 0) {
      read = got == 0;
      break;
    }
    // Output past the first line is still drained, so that the program does not block on a full
    // pipe.
    if (!keeping) continue;
    const auto* line_end = static_cast<const char*>(std::memchr(into, '\n', static_cast<std::size_t>(got)));
    line_ended = line_end != nullptr;
    filled += line_ended ? static_cast<std::size_t>(line_end - into) : static_cast<std::size_t>(got);
    fits = filled <= longest_password;
  }
  ::explicit_bzero(dropped.data(), dropped.size());
  password.resize(filled);
  return read && fits;
}

bool ask_password(const std::string& program, const std::string& prompt, secret& password) {
  if (password.empty_room()) return false;
  const unique_fd null_device = open_file("/dev/null", O_RDONLY);
  pipe_ends output = make_pipe();
  if (!null_device || !output.read) return false;
  const std::array<std::string, 2> argv{program, prompt};
  child_process asker =
      start_program(argv, {.standard_output = output.write.get(), .standard_input = null_device.get()}, environ);
  // While this process holds the write end, the pipe cannot report its end.
  output.write.reset();
  if (!asker.started()) return false;
  const unique_fd asker_end = asker.end_descriptor();
  const bool read = read_password(output.read.get(), asker_end.get(), password);
  // Closed before the wait, or a program still writing after a failed read could block on a full
  // pipe and never exit.
  output.read.reset();
  const child_outcome outcome = asker.wait();
  const bool given = read && outcome.how == child_outcome::end::exited && outcome.code == 0;
  if (!given) password.resize(0);
  return given;
}
