#include "pipe_reading.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "retry.hpp"

namespace {

// A listing child writes every line with several small write(2)s, and a
// reader woken for each of them costs the child more than the reading
// does. The one the programs read most writes some 30 KiB a millisecond,
// well within pipe_room while the reader pauses.
constexpr std::size_t long_output = 64 * 1024;
constexpr long fill_pause_ns = 1'000'000;

}  // namespace

void widen_pipe(int fd) { ::fcntl(fd, F_SETPIPE_SZ, pipe_room); }

ssize_t read_some(int fd, char* into, std::size_t size) {
  return retry_on_eintr([&] { return ::read(fd, into, size); });
}

void pace_reading(std::size_t got, std::size_t wanted, std::size_t total) {
  if (total < long_output || got >= wanted) return;
  // A pause cut short by a signal is only a shorter pause.
  const timespec pause{0, fill_pause_ns};
  ::nanosleep(&pause, nullptr);
}
