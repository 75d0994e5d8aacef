// SIGHUP, SIGINT and SIGTERM while vexa runs: the child that runs gets the
// same signal, every cleanup of vexa's runs, and vexa then ends by it.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>

// Installs the handlers; a signal that vexa was started with ignored stays
// ignored, as whoever started it meant.
void catch_interruptions();

// The signal that interrupted vexa, or 0.
int interruption_received();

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
