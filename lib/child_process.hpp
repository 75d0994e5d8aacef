// Starts a program from the search path with an argument vector (never a
// shell), the standard streams and environment the caller chooses, and
// waits for it. An interruption of the program's reaches the child
// (interruption).
#pragma once

#include <sys/types.h>

#include <span>
#include <string>

#include "unique_fd.hpp"

// How a child ended, kept apart: exited with a code, ended by a signal, or
// never ran (code is then the errno of the failed start).
struct child_outcome {
  enum class end { exited, signalled, not_started };
  end how;
  int code;
};

// Descriptors the child gets; -1 leaves the stream as the parent has it.
// No other descriptor reaches it: the programs open their own
// close-on-exec, and the
// child's start marks any it inherited so too.
struct child_streams {
  int standard_output = -1;
  int standard_error = -1;
  int standard_input = -1;
  // A descriptor the child inherits under its own number.
  int passed_fd = -1;
  // The child's working folder; null keeps the parent's.
  const char* working_directory = nullptr;
};

class child_process {
 public:
  child_process(pid_t pid, int start_error) noexcept : pid_(pid), start_error_(start_error) {}
  child_process(child_process&& other) noexcept;
  child_process& operator=(child_process&&) = delete;
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;
  // Reaps a child that was never waited for, so none is left a zombie.
  ~child_process();

  bool started() const noexcept { return pid_ > 0; }
  // A descriptor that poll(2) finds readable once the child has ended,
  // waited for or not (pidfd_open(2), Linux 5.3); empty where there is
  // none to be had.
  unique_fd end_descriptor() const;
  // Waits with no time limit, through any signal. Call at most once.
  child_outcome wait();
  // Ends the child at once (SIGKILL), for work it need not finish; it is
  // still to be waited for.
  void stop() const noexcept;

 private:
  pid_t pid_;
  int start_error_;
};

// Starts nothing once the program has been interrupted.
child_process start_program(std::span<const std::string> argv, const child_streams& streams, char* const* environment);

// What status_of gives for a child that never ran: the status both
// programs end with when they could not do their work.
inline constexpr int not_started_status = 255;

// The shell's reading of an outcome: the exit code, signal_status_base plus
// the signal, or not_started_status.
int status_of(const child_outcome& outcome);
