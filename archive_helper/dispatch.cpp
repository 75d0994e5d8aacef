// Entry of vexa: the command word, its argument count, and the exit status.
#include "dispatch.hpp"

#include <csignal>
#include <cstdio>
#include <vector>

#include "copy_out.hpp"
#include "interruption.hpp"
#include "list_archive.hpp"
#include "status.hpp"
#include "write_request.hpp"
#include "writer_launch.hpp"

// POSIX streams have no text mode, so standard output needs no switch to
// binary: every byte a handler writes goes out as written.

int dispatch(std::span<const std::string_view> args) {
  if (args.size() <= 1) return status::usage;
  const std::string_view command = args[1];
  if (command == "list" && args.size() == 3) return list_archive(args[2]);
  if (command == "copyout" && args.size() == 5) return copy_out(args[2], args[3], args[4]);
  return status::usage;
}

int exit_status(int handler_status) {
  return static_cast<unsigned>(handler_status) <= 255 ? handler_status : status::failure;
}

// Pending output must reach the file manager before the status claims
// success; a failed flush (a full disk) turns success into failure.
static int with_output_flushed(int handler_status) {
  const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  return written ? handler_status : status::failure;
}

int vexa_main(int argc, char** argv) {
  // A file manager that ignores SIGCHLD passes that on, and then the kernel
  // reaps unzip itself and its status is lost to the wait.
  std::signal(SIGCHLD, SIG_DFL);
  catch_interruptions();
  const std::vector<std::string_view> args(argv, argv + argc);
  // The writer has the process from here on: its status is vexa's.
  if (is_write_request(args)) return exit_status(exec_writer(argv));
  const int status = exit_status(with_output_flushed(dispatch(args)));
  // Whoever interrupted vexa learns that it was, once every cleanup has run.
  if (const int signal = interruption_received()) end_by_signal(signal);
  return status;
}
