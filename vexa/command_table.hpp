// The command words vexa takes and how many arguments each needs after it,
// written once; each of the two programs gives the handlers it serves them
// with. vexa reads an archive through unzip and hands a writing command to
// its writer, which changes the archive, writing the format itself.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

// A command's handler, given the whole command line (args[0] the program,
// args[1] the word); its status is the program's.
using command_handler = int (*)(std::span<const std::string_view> args);

// What a program does with each word: null for a word it does not serve.
struct command_handlers {
  command_handler list = nullptr;
  command_handler copy_out = nullptr;
  command_handler copy_in = nullptr;
  command_handler remove_member = nullptr;
  command_handler make_folder = nullptr;
  command_handler remove_folder = nullptr;
};

struct command_entry {
  std::string_view word;
  std::size_t arguments;  // after the word
  command_handler handler;
};

constexpr std::array<command_entry, 6> command_table(const command_handlers& handlers) {
  return {{
      {"list", 1, handlers.list},
      {"copyout", 3, handlers.copy_out},
      {"copyin", 3, handlers.copy_in},
      {"rm", 2, handlers.remove_member},
      {"mkdir", 2, handlers.make_folder},
      {"rmdir", 2, handlers.remove_folder},
  }};
}

// The handler for args[1] where args holds exactly its arguments after the
// word and the program serves it; null for any other command line.
command_handler find_command(std::span<const command_entry> table, std::span<const std::string_view> args);

// The status of the handler that `table` has for `args`; status::usage
// where it has none.
int run_command(std::span<const command_entry> table, std::span<const std::string_view> args);
