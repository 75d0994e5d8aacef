#include "vexa_writer.hpp"

#include <csignal>
#include <vector>

#include "copyin.hpp"
#include "lib/interruption.hpp"
#include "lib/standard_streams.hpp"
#include "mkdir.hpp"
#include "rm.hpp"
#include "rmdir.hpp"
#include "vexa/command_table.hpp"
#include "vexa/status.hpp"

namespace {

int copy_in_handler(std::span<const std::string_view> args) { return copy_in(args[2], args[3], args[4]); }
int remove_member_handler(std::span<const std::string_view> args) { return remove_member(args[2], args[3]); }
int make_folder_handler(std::span<const std::string_view> args) { return make_folder(args[2], args[3]); }
int remove_folder_handler(std::span<const std::string_view> args) { return remove_folder(args[2], args[3]); }

constexpr auto commands = command_table({.copy_in = copy_in_handler,
                                         .remove_member = remove_member_handler,
                                         .make_folder = make_folder_handler,
                                         .remove_folder = remove_folder_handler});

}  // namespace

int dispatch_write(std::span<const std::string_view> args) { return run_command(commands, args); }

int vexa_writer_main(int argc, char** argv) {
  if (!open_closed_standard_streams()) return status::failure;
  // As in vexa: unzip's status must reach the wait.
  std::signal(SIGCHLD, SIG_DFL);
  catch_interruptions();
  const std::vector<std::string_view> args(argv, argv + argc);
  const int result = exit_status(dispatch_write(args));
  // Whoever interrupted the writer learns that it was, once every cleanup
  // has run, unless the change was made: a new archive in place is news
  // that the status must not hide.
  if (const int signal = interruption_received(); signal != 0 && result != status::success) end_by_signal(signal);
  return result;
}
