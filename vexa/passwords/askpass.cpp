/*
 * Takes a password from the output of a child program. ask_password starts it, lets read_password
 * drain the pipe straight into the caller's `secret`, and only then collects the exit status.
 * Unless both reading and exit succeed, what was read is cut to length 0.
 */
#include "askpass.hpp"

#include <array>
#include <cstdlib>

#include "lib/child_process.hpp"
#include "lib/pipe_reading.hpp"
#include "lib/unique_fd.hpp"
#include "vexa/names/caret_notation.hpp"

extern char** environ;

std::string password_prompt(std::string_view archive) {
  const std::size_t slash = archive.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? archive : archive.substr(slash + 1);
  // A path ending in '/' has no last component, so it is shown whole.
  return "Password for " + caret_rendered(name.empty() ? archive : name, c1_controls::utf8) + ":";
}

namespace {

// Reads to the end of `from` into `password`, true where it fits.
bool read_password(int from, secret& password) {
  std::size_t filled = 0;
  bool fits = true;
  std::array<char, 512> overflow{};
  for (;;) {
    char* into = fits ? password.data() + filled : overflow.data();
    // One byte more than the limit tells a full password from one too long; past it, reading goes
    // on into `overflow` so that the program can finish writing.
    const std::size_t room = fits ? longest_password + 1 - filled : overflow.size();
    const ssize_t got = read_some(from, into, room);
    if (got < 0) return false;
    if (got == 0) break;
    if (fits) {
      filled += static_cast<std::size_t>(got);
      if (filled > longest_password) fits = false;
    }
  }
  if (!fits) return false;
  if (filled > 0 && password.data()[filled - 1] == '\n') --filled;
  password.resize(filled);
  return true;
}

}  // namespace

bool ask_password(const std::string& program, const std::string& prompt, secret& password) {
  if (password.empty_room()) return false;
  const unique_fd null_device = open_file("/dev/null", O_RDONLY);
  pipe_ends output = make_pipe();
  if (!null_device || !output.read) return false;
  const std::array<std::string, 2> argv{program, prompt};
  child_process asker =
      start_program(argv, {.standard_output = output.write.get(), .standard_input = null_device.get()}, environ);
  // While this process holds a write end, the pipe never reports its end and read_password would
  // not return.
  output.write.reset();
  if (!asker.started()) return false;
  const bool read = read_password(output.read.get(), password);
  // After a failed read the program may still be writing; with this end closed, a full pipe cannot
  // block it during the wait.
  output.read.reset();
  const child_outcome outcome = asker.wait();
  const bool given = read && outcome.how == child_outcome::end::exited && outcome.code == 0;
  if (!given) password.resize(0);
  return given;
}
