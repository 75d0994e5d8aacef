// Test support: runs a program the way a file manager or a shell would, and
// hands back what it wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct run_options {
  // NAME=VALUE entries put over the test's own environment; NAME alone unsets.
  std::vector<std::string> environment;
  std::filesystem::path working_directory;
  // When set, standard output goes to this file instead of being captured.
  std::filesystem::path standard_output;
  // Start the program in a session of its own, with no controlling terminal.
  bool new_session = false;
  // Standard descriptors (0, 1, 2) the program starts with closed.
  std::vector<int> closed_streams;
};

struct run_result {
  int exit_code = -1;  // -1 when a signal ended it
  int signal = 0;
  long peak_kib = 0;  // the largest resident size of it and its children
  std::string out;
  std::string err;
};

run_result run_program(const std::vector<std::string>& argv, const run_options& options = {});

// The program as its only user, in a pseudo-terminal that is its controlling
// terminal and all three standard streams. It gets `deadline_seconds` to end;
// after that it is killed and timed_out is set.
struct terminal_run {
  run_result result;
  std::string terminal;  // everything it wrote to the terminal
  bool timed_out = false;
};
terminal_run run_in_terminal(const std::vector<std::string>& argv, const run_options& options, int deadline_seconds);

// The two halves of run_program, for a test that talks to the program while
// it runs: standard output and standard error on the given descriptors.
pid_t spawn_program(const std::vector<std::string>& argv, const run_options& options, int out_fd, int err_fd);
run_result wait_program(pid_t pid);
// wait_program with a deadline: nullopt when the program had not ended by
// then, and was killed.
std::optional<run_result> wait_program_for(pid_t pid, std::chrono::milliseconds limit);

// Everything from the descriptor's offset on, up to its end or an error
// (a pseudo-terminal's master gives EIO once its last user is gone).
std::string read_to_end(int fd);
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A fresh directory, removed with everything in it when the owner goes.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};
