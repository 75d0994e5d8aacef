#include "reading_lock.hpp"

#include <fcntl.h>

#include <cerrno>
#include <climits>

#include "lib/retry.hpp"
#include "lock_wait.hpp"

namespace {

constexpr off_t locked_byte = LLONG_MAX - 1;
// One byte for the readers and the writes in place, and one before it by
// which a write in place that waits says so: readers that come after it
// wait for it, rather than keep it out for good.
constexpr off_t gate_byte = locked_byte - 1;
constexpr std::chrono::milliseconds poll{10};

lock_try try_byte(int fd, off_t byte, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  if (retry_on_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0) return lock_try::taken;
  return errno == EAGAIN || errno == EACCES ? lock_try::held : lock_try::refused;
}

lock_outcome lock_byte(int fd, off_t byte, short type, std::chrono::steady_clock::time_point deadline) {
  switch (wait_for_lock([&] { return try_byte(fd, byte, type); }, deadline, poll)) {
    case lock_wait::taken:
      return lock_outcome::taken;
    case lock_wait::refused:
      return lock_outcome::unsupported;
    case lock_wait::interrupted:
    case lock_wait::timed_out:
      break;
  }
  return lock_outcome::held;
}

lock_outcome take_lock(int fd, bool exclusive) {
  const auto deadline = lock_wait_deadline();
  const short type = exclusive ? F_WRLCK : F_RDLCK;
  const lock_outcome gate = lock_byte(fd, gate_byte, type, deadline);
  if (gate != lock_outcome::taken) return gate;
  const lock_outcome taken = lock_byte(fd, locked_byte, type, deadline);
  // A reader lets the next write in place announce itself; a write in
  // place keeps new readers out until it is done.
  if (!exclusive) (void)lock_byte(fd, gate_byte, F_UNLCK, deadline);
  return taken;
}

}  // namespace

lock_outcome take_reading_lock(int fd) { return take_lock(fd, false); }

lock_outcome take_in_place_lock(int fd) { return take_lock(fd, true); }

void let_go_of_reading_lock(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = gate_byte;
  lock.l_len = 2;
  (void)retry_on_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); });
}
