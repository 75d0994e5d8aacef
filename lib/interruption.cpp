/*
 * Records an interrupting signal and passes it on to at most one child. The handler shares
 * `received` and `forward_to` with the ordinary code, which reads the first and sets the second;
 * neither matters until catch_interruptions has installed the handler.
 */
#include "interruption.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

constexpr int interruptions[] = {SIGHUP, SIGINT, SIGTERM};

// A signal handler can reach nothing else.
static_assert(sizeof(std::sig_atomic_t) >= sizeof(pid_t));
volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t forward_to = 0;

// C's linkage, as a handler's type asks, yet this file's alone.
extern "C" {
static void on_interruption(int signal) {
  // kill may change errno, which the code cut short may be about to read.
  const int saved_errno = errno;
  received = signal;
  if (forward_to > 0) ::kill(static_cast<pid_t>(forward_to), signal);
  errno = saved_errno;
}
}

sigset_t interruption_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : interruptions) sigaddset(&set, signal);
  return set;
}

}  // namespace

void catch_interruptions() {
  for (int signal : interruptions) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_interruption;
    // Blocks all three during the handler, so that it never interrupts itself.
    action.sa_mask = interruption_set();
    // No SA_RESTART: a wait for a lock must return and see the interruption.
    action.sa_flags = 0;
    ::sigaction(signal, &action, nullptr);
  }
}

int interruption_received() { return received; }

void forward_interruptions_to(pid_t child) { forward_to = child; }

void end_by_signal(int signal) {
  std::signal(signal, SIG_DFL);
  // While blocked, the signal would stay pending and raise would return.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  std::_Exit(signal_status_base + signal);
}

interruptions_held::interruptions_held() {
  const sigset_t set = interruption_set();
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

// Restoring the saved mask, not unblocking, lets an inner hold end inside an outer one.
interruptions_held::~interruptions_held() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
