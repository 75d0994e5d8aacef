// Starts a program from the search path with an argument vector (never a
// shell), the standard streams and environment the caller chooses, and
// waits for it. An interruption of vexa's reaches the child (interruption).
#include "child_process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "interruption.hpp"
#include "status.hpp"

namespace {

class spawn_actions {
 public:
  spawn_actions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~spawn_actions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  spawn_actions(const spawn_actions&) = delete;
  spawn_actions& operator=(const spawn_actions&) = delete;

  // dup2 onto the same number clears close-on-exec in the child only,
  // which is how passed_fd reaches the child while vexa keeps it closed
  // to everything else.
  void put(int fd, int target) {
    if (ok_ && fd >= 0) ok_ = posix_spawn_file_actions_adddup2(&actions_, fd, target) == 0;
  }
  void change_directory(const char* path) {
    if (ok_ && path) ok_ = posix_spawn_file_actions_addchdir_np(&actions_, path) == 0;
  }
  bool ok() const noexcept { return ok_; }
  const posix_spawn_file_actions_t* get() const noexcept { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

// The child starts with the signal mask vexa had before it held back the
// interruptions; their handlers fall back to the default at exec.
class spawn_attributes {
 public:
  explicit spawn_attributes(const sigset_t& mask) {
    ok_ = posix_spawnattr_init(&attributes_) == 0;
    if (ok_) ok_ = posix_spawnattr_setsigmask(&attributes_, &mask) == 0;
    if (ok_) ok_ = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK) == 0;
  }
  ~spawn_attributes() { posix_spawnattr_destroy(&attributes_); }
  spawn_attributes(const spawn_attributes&) = delete;
  spawn_attributes& operator=(const spawn_attributes&) = delete;

  bool ok() const noexcept { return ok_; }
  const posix_spawnattr_t* get() const noexcept { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

std::vector<char*> c_argv(std::span<const std::string> argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

child_outcome outcome_of(int wait_status) {
  if (WIFSIGNALED(wait_status)) return {child_outcome::end::signalled, WTERMSIG(wait_status)};
  return {child_outcome::end::exited, WEXITSTATUS(wait_status)};
}

}  // namespace

child_process start_program(std::span<const std::string> argv, const child_streams& streams,
                            char* const* environment) {
  if (argv.empty()) return {-1, EINVAL};
  spawn_actions actions;
  actions.put(streams.standard_output, STDOUT_FILENO);
  actions.put(streams.standard_error, STDERR_FILENO);
  actions.put(streams.passed_fd, streams.passed_fd);
  actions.change_directory(streams.working_directory);
  if (!actions.ok()) return {-1, ENOMEM};

  // Held back from here until the child is recorded, so that an
  // interruption either stops the start or reaches the child.
  const interruptions_held held;
  if (interruption_received()) return {-1, EINTR};
  const spawn_attributes attributes(held.previous_mask());
  if (!attributes.ok()) return {-1, ENOMEM};

  auto args = c_argv(argv);
  pid_t pid = -1;
  int error;
  do {
    error = posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(), environment);
  } while (error == EINTR);
  if (error != 0) return {-1, error};
  forward_interruptions_to(pid);
  return {pid, 0};
}

child_process::child_process(child_process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), start_error_(other.start_error_) {}

child_process::~child_process() {
  if (started()) wait();
}

// The child is waited for without reaping it, so that its pid cannot pass
// to another process while an interruption may still be sent to it; it is
// forgotten and reaped with the interruptions held back.
child_outcome child_process::wait() {
  if (!started()) return {child_outcome::end::not_started, start_error_};
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  const interruptions_held held;
  forward_interruptions_to(0);
  int wait_status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &wait_status, 0);
  } while (got < 0 && errno == EINTR);
  pid_ = -1;
  if (got < 0) return {child_outcome::end::not_started, errno};
  return outcome_of(wait_status);
}

int status_of(const child_outcome& outcome) {
  switch (outcome.how) {
    case child_outcome::end::exited:
      return outcome.code;
    case child_outcome::end::signalled:
      return status::signal_base + outcome.code;
    case child_outcome::end::not_started:
      break;
  }
  return status::not_started;
}
