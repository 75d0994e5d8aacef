#include "vexa.hpp"

#include <csignal>
#include <cstdio>
#include <vector>

#include "copyout.hpp"
#include "lib/interruption.hpp"
#include "lib/standard_streams.hpp"
#include "list_archive.hpp"
#include "vexa/command_table.hpp"
#include "vexa/status.hpp"
#include "writer_handoff.hpp"

// POSIX streams have no text mode, so standard output needs no switch to
// binary: every byte a handler writes goes out as written.

namespace {

int list_handler(std::span<const std::string_view> args) { return list_archive(args[2]); }
int copy_out_handler(std::span<const std::string_view> args) { return copy_out(args[2], args[3], args[4]); }

// The writer has the process from here on: its status is vexa's. Every
// view is one of vexa's own arguments, whose bytes end in a NUL.
int writer_handler(std::span<const std::string_view> args) {
  std::vector<char*> argv;
  for (const std::string_view arg : args) argv.push_back(const_cast<char*>(arg.data()));
  argv.push_back(nullptr);
  return exec_writer(argv.data());
}

constexpr auto commands = command_table({.list = list_handler,
                                         .copy_out = copy_out_handler,
                                         .copy_in = writer_handler,
                                         .remove_member = writer_handler,
                                         .make_folder = writer_handler,
                                         .remove_folder = writer_handler});

// Pending output must reach the file manager before the status claims
// success; a failed flush (a full disk) turns success into failure.
int with_output_flushed(int handler_status) {
  const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  return written ? handler_status : status::failure;
}

}  // namespace

int dispatch(std::span<const std::string_view> args) { return run_command(commands, args); }

int vexa_main(int argc, char** argv) {
  if (!open_closed_standard_streams()) return status::failure;
  // A file manager that ignores SIGCHLD passes that on, and then the kernel
  // reaps unzip itself and its status is lost to the wait.
  std::signal(SIGCHLD, SIG_DFL);
  catch_interruptions();
  const std::vector<std::string_view> args(argv, argv + argc);
  const int status = exit_status(with_output_flushed(dispatch(args)));
  // Whoever interrupted vexa learns that it was, once every cleanup has run.
  if (const int signal = interruption_received()) end_by_signal(signal);
  return status;
}
