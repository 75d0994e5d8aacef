// Starts a program from the search path with an argument vector (never a
// shell) and the standard streams the caller chooses, and waits for it.
#include "child_process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "status.hpp"

extern char** environ;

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
  bool ok() const noexcept { return ok_; }
  const posix_spawn_file_actions_t* get() const noexcept { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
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

child_process start_program(std::span<const std::string> argv, const child_streams& streams) {
  if (argv.empty()) return {-1, EINVAL};
  spawn_actions actions;
  actions.put(streams.standard_output, STDOUT_FILENO);
  actions.put(streams.standard_error, STDERR_FILENO);
  actions.put(streams.passed_fd, streams.passed_fd);
  if (!actions.ok()) return {-1, ENOMEM};

  auto args = c_argv(argv);
  pid_t pid = -1;
  int error;
  do {
    error = posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
  } while (error == EINTR);
  if (error != 0) return {-1, error};
  return {pid, 0};
}

child_process::child_process(child_process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), start_error_(other.start_error_) {}

child_process::~child_process() {
  if (started()) wait();
}

child_outcome child_process::wait() {
  if (!started()) return {child_outcome::end::not_started, start_error_};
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
