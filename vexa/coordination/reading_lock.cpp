#include "reading_lock.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "lib/interruption.hpp"
#include "lib/retry.hpp"

namespace {

constexpr off_t locked_byte = LLONG_MAX - 1;
constexpr std::chrono::milliseconds poll{10};
constexpr long smb2_magic = 0xfe534d42;
constexpr long cifs_magic = 0xff534d42;

}  // namespace

bool on_network_file_system(int fd) {
  struct statfs about {};
  if (::fstatfs(fd, &about) != 0) return false;
  const auto type = static_cast<long>(about.f_type);
  return type == NFS_SUPER_MAGIC || type == SMB_SUPER_MAGIC || type == smb2_magic || type == cifs_magic;
}

namespace {

// One byte for the readers and the writes in place, and one before it by
// which a write in place that waits says so: readers that come after it
// wait for it, rather than keep it out for good.
constexpr off_t gate_byte = locked_byte - 1;

lock_outcome lock_byte(int fd, off_t byte, short type, std::chrono::steady_clock::time_point deadline) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  for (;;) {
    if (retry_on_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0) return lock_outcome::taken;
    if (errno != EAGAIN && errno != EACCES) return lock_outcome::unsupported;
    if (interruption_received() || std::chrono::steady_clock::now() >= deadline) return lock_outcome::held;
    const timespec pause{0, std::chrono::nanoseconds(poll).count()};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace

lock_outcome take_reading_lock(int fd, bool exclusive) {
  const auto deadline = std::chrono::steady_clock::now() + reading_lock_wait;
  const short type = exclusive ? F_WRLCK : F_RDLCK;
  const lock_outcome gate = lock_byte(fd, gate_byte, type, deadline);
  if (gate != lock_outcome::taken) return gate;
  const lock_outcome taken = lock_byte(fd, locked_byte, type, deadline);
  // A reader lets the next write in place announce itself; a write in
  // place keeps new readers out until it is done.
  if (!exclusive) (void)lock_byte(fd, gate_byte, F_UNLCK, deadline);
  return taken;
}

void let_go_of_reading_lock(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = gate_byte;
  lock.l_len = 2;
  (void)retry_on_eintr([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); });
}
