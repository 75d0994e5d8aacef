// SIGHUP, SIGINT and SIGTERM while a program runs: the child that runs
// gets the same signal, every cleanup of the program's runs, and the
// program then ends by it.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>

// How a shell reports a process that a signal ended: this plus the signal.
inline constexpr int signal_status_base = 128;

// Installs the handlers; a signal that the program was started with ignored stays
// ignored, as whoever started it meant.
void catch_interruptions();

// The signal that interrupted the program, or 0.
int interruption_received();

// For a long piece of work that checks between its steps: true, with
// errno ECANCELED, once the program has been interrupted.
inline bool cancelled() {
  if (!interruption_received()) return false;
  errno = ECANCELED;
  return true;
}

// The child that an interruption is passed on to; 0 for none.
void forward_interruptions_to(pid_t child);

// For the calls that wait on someone else (a lock, the other end of a
// FIFO): made again after a signal cut one short, unless that signal was an
// interruption; the call then fails with errno ECANCELED.
template <typename Call>
auto retry_unless_interrupted(Call&& call) {
  for (;;) {
    const auto result = call();
    if (!(result == -1 && errno == EINTR)) return result;
    if (interruption_received()) {
      errno = ECANCELED;
      return result;
    }
  }
}

// Ends the process by `signal`, as if it had never been caught.
[[noreturn]] void end_by_signal(int signal);

// Holds the three signals back for its lifetime, so that starting or reaping
// a child and recording it happen as one step.
class interruptions_held {
 public:
  interruptions_held();
  ~interruptions_held();
  interruptions_held(const interruptions_held&) = delete;
  interruptions_held& operator=(const interruptions_held&) = delete;

  // The mask from before, which a child must start with.
  const sigset_t& previous_mask() const noexcept { return previous_; }

 private:
  sigset_t previous_;
};
