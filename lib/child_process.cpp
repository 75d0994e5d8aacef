#include "child_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "interruption.hpp"
#include "retry.hpp"
#include "unique_fd.hpp"

namespace {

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

bool put_stream(int fd, int target) { return fd < 0 || ::dup2(fd, target) >= 0; }

// Every descriptor past the standard streams close-on-exec, so that the
// child gets those alone, whatever the program itself was given open by its
// caller or a library opened without the flag. Kernels before 5.11 lack
// the flag of close_range(2): there each possible descriptor is marked.
bool keep_standard_streams_alone() {
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return true;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  constexpr rlim_t most = 1 << 20;
  const rlim_t end = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > most ? most : limit.rlim_cur;
  for (rlim_t fd = STDERR_FILENO + 1; fd < end; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return true;
}

// A descriptor the child keeps under its own number: dup2 onto itself
// would leave it close-on-exec.
bool pass_on(int fd) { return fd < 0 || ::fcntl(fd, F_SETFD, 0) == 0; }

// In the child, between fork and exec: only async-signal-safe calls. The
// child ends when its parent ends, by any signal, SIGKILL included; if the
// parent is gone already, it never starts. The streams, the one passed
// descriptor and the folder are the caller's, the signal mask the one the
// parent had before
// it held the interruptions back (their handlers fall back to the default
// at exec). Why it could not start goes back through `report`.
[[noreturn]] void become(char* const* args, const child_streams& streams, char* const* environment,
                         const sigset_t& mask, pid_t parent, int report) {
  int error = 0;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) error = ESRCH;
  if (error == 0 &&
      (!put_stream(streams.standard_input, STDIN_FILENO) || !put_stream(streams.standard_output, STDOUT_FILENO) ||
       !put_stream(streams.standard_error, STDERR_FILENO) || !keep_standard_streams_alone() ||
       !pass_on(streams.passed_fd)))
    error = errno;
  if (error == 0 && streams.working_directory != nullptr && ::chdir(streams.working_directory) != 0) error = errno;
  if (error == 0 && ::sigprocmask(SIG_SETMASK, &mask, nullptr) != 0) error = errno;
  if (error == 0) {
    ::execvpe(args[0], args, environment);
    error = errno;
  }
  retry_on_eintr([&] { return ::write(report, &error, sizeof error); });
  ::_exit(127);
}

// The child's errno if its exec failed: what it wrote before it ended.
// Nothing, once the exec closed the descriptor: it runs.
int start_error(int report) {
  int error = 0;
  const ssize_t got = retry_on_eintr([&] { return ::read(report, &error, sizeof error); });
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

void reap(pid_t pid) {
  int wait_status;
  retry_on_eintr([&] { return ::waitpid(pid, &wait_status, 0); });
}

}  // namespace

child_process start_program(std::span<const std::string> argv, const child_streams& streams, char* const* environment) {
  if (argv.empty()) return {-1, EINVAL};
  auto args = c_argv(argv);
  pipe_ends report = make_pipe();
  if (!report.read) return {-1, errno};

  // Held back from here until the child is recorded, so that an
  // interruption either stops the start or reaches the child.
  const interruptions_held held;
  if (interruption_received()) return {-1, ECANCELED};
  const pid_t parent = ::getpid();
  // posix_spawn cannot ask for the parent's death signal. vfork, as
  // posix_spawn itself starts a child, copies nothing of the parent's memory; the
  // child writes none of it (its own frame lies below this one) and leaves
  // by exec or _exit alone.
  const pid_t pid = ::vfork();
  if (pid < 0) return {-1, errno};
  if (pid == 0) become(args.data(), streams, environment, held.previous_mask(), parent, report.write.get());
  report.write.reset();
  if (const int error = start_error(report.read.get()); error != 0) {
    reap(pid);
    return {-1, error};
  }
  forward_interruptions_to(pid);
  return {pid, 0};
}

child_process::child_process(child_process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), start_error_(other.start_error_) {}

unique_fd child_process::end_descriptor() const {
  if (!started()) return {};
  // pidfds are close-on-exec of themselves.
  return unique_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
}

void child_process::stop() const noexcept {
  if (started()) (void)::kill(pid_, SIGKILL);
}

child_process::~child_process() {
  if (started()) wait();
}

// The child is waited for without reaping it, so that its pid cannot pass
// to another process while an interruption may still be sent to it; it is
// forgotten and reaped with the interruptions held back.
child_outcome child_process::wait() {
  if (!started()) return {child_outcome::end::not_started, start_error_};
  siginfo_t info{};
  retry_on_eintr([&] { return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT); });
  const interruptions_held held;
  forward_interruptions_to(0);
  int wait_status = 0;
  const pid_t got = retry_on_eintr([&] { return ::waitpid(pid_, &wait_status, 0); });
  pid_ = -1;
  if (got < 0) return {child_outcome::end::not_started, errno};
  return outcome_of(wait_status);
}

int status_of(const child_outcome& outcome) {
  switch (outcome.how) {
    case child_outcome::end::exited:
      return outcome.code;
    case child_outcome::end::signalled:
      return signal_status_base + outcome.code;
    case child_outcome::end::not_started:
      break;
  }
  return not_started_status;
}
