// Test support: runs a program the way a file manager or a shell would, and
// hands back what it wrote and how it ended.
#include "run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

// Programs are started with a chosen environment, folder and set of streams, then waited for, and
// their output and ending come back as one result. run_program joins spawn_program and
// wait_program around two capture files; a caller that must act while the program runs uses those
// two itself, or wait_program_for with a time limit. run_in_terminal takes its own path through a
// pseudo-terminal, but shares the environment merging and the final wait. Each started process
// must be waited for once, since that wait also frees its process id.
extern char** environ;

namespace {

// An override with an equals sign sets or replaces a variable; a bare name removes it. With UNZIP
// and LANG=C.UTF-8, the first disappears and the second replaces the inherited LANG.
std::vector<std::string> merged_environment(const std::vector<std::string>& overrides) {
  std::map<std::string, std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    entries[text.substr(0, text.find('='))] = text;
  }
  for (const auto& entry : overrides) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos)
      entries.erase(entry);
    else
      entries[entry.substr(0, equals)] = entry;
  }
  std::vector<std::string> out;
  for (auto& [name, text] : entries) out.push_back(text);
  return out;
}

// The result points into the strings themselves, so they must outlive it and stay unchanged. The
// closing null marks the end for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The program wrote through a duplicate of this descriptor, which shares its file offset. Without
// the seek, reading would begin at the end and give nothing.
std::string read_from_start(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  return read_to_end(fd);
}

void check(int error, const char* what) {
  if (error != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

}  // namespace

// File actions run in the order added. The streams are duplicated before everything from 3 up is
// closed, and out_fd and err_fd must not be numbers that an earlier action has replaced.
pid_t spawn_program(const std::vector<std::string>& argv, const run_options& options, int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  // Whatever the test runner itself inherited stays out of the program, so
  // that a test can tell what the program opened from what it was given.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Closed after the duplications, which would otherwise open these streams again.
  for (const int fd : options.closed_streams) posix_spawn_file_actions_addclose(&actions, fd);
  if (!options.working_directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A new session has no controlling terminal, so the program cannot reach the test runner's
  // through /dev/tty.
  if (options.new_session) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = merged_environment(options.environment);
  auto arg_pointers = pointers(args);
  auto env_pointers = pointers(env);
  pid_t pid;
  const int error =
      posix_spawnp(&pid, arg_pointers[0], &actions, &attributes, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Checked last because it throws, and both objects must be destroyed first. posix_spawnp returns
  // its error instead of setting errno.
  check(error, "posix_spawnp");
  return pid;
}

// Sets either exit_code or signal and leaves the other at its default. On Linux ru_maxrss is in
// KiB.
run_result wait_program(pid_t pid) {
  int wait_status;
  rusage usage{};
  while (::wait4(pid, &wait_status, 0, &usage) < 0)
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  run_result result;
  result.peak_kib = usage.ru_maxrss;
  if (WIFEXITED(wait_status)) result.exit_code = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
  return result;
}

std::optional<run_result> wait_program_for(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  siginfo_t info{};
  while (std::chrono::steady_clock::now() < deadline) {
    info.si_pid = 0;
    // With WNOHANG, waitid also returns 0 while the program still runs, so the cleared si_pid
    // tells the cases apart. WNOWAIT leaves the ended process for wait_program to collect.
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return wait_program(pid);
    ::usleep(2000);
  }
  ::kill(pid, SIGKILL);
  // Collects the killed process; its result is dropped and the caller gets nullopt.
  wait_program(pid);
  return std::nullopt;
}

run_result run_program(const std::vector<std::string>& argv, const run_options& options) {
  // Memory files instead of pipes: the program never blocks on a full pipe, so its output can be
  // read after it ends. With a named file, result.out stays empty.
  const int out_fd = options.standard_output.empty()
                         ? ::memfd_create("out", MFD_CLOEXEC)
                         : ::open(options.standard_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int err_fd = ::memfd_create("err", MFD_CLOEXEC);
  if (out_fd < 0 || err_fd < 0) throw std::runtime_error("cannot make capture files");
  run_result result = wait_program(spawn_program(argv, options, out_fd, err_fd));
  if (options.standard_output.empty()) result.out = read_from_start(out_fd);
  result.err = read_from_start(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  return result;
}

terminal_run run_in_terminal(const std::vector<std::string>& argv, const run_options& options, int deadline_seconds) {
  // Prepared before the fork, so that the child has only chdir, execve and _exit left to call.
  // execve does not search PATH, so argv[0] must be a path.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = merged_environment(options.environment);
  auto arg_pointers = pointers(args);
  auto env_pointers = pointers(env);
  int master = -1;
  winsize size{24, 80, 0, 0};
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) ::_exit(126);
    ::execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    ::_exit(127);
  }

  terminal_run run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_seconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Also keeps a negative time from poll, which would wait without limit.
    if (left.count() <= 0) {
      run.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd ready{master, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    // A poll that timed out goes round again and meets the deadline check above.
    if (polled <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // EIO once the last process that held the terminal has gone.
    if (got <= 0) break;
    run.terminal.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(master);
  // Both ways out of the loop lead here, so a killed program is collected too.
  run.result = wait_program(pid);
  return run;
}

// Reads from the current offset; an error other than EINTR ends it as end of file does.
std::string read_to_end(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in error, so this one test covers opening and writing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

temp_dir::temp_dir() {
  // mkdtemp replaces the six X in place, so the string must be writable and holds the real path
  // afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "vexa-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  // A test may have taken the folder's permissions away, and remove_all needs them to list and
  // delete. The error_code forms keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}
