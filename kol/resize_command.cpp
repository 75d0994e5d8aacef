#include "resize_command.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console_mode.hpp"
#include "lib/standard_streams.hpp"
#include "linux_console.hpp"

namespace {

// An xterm's window size belongs to the window manager, not to kol.
bool is_xterm(const char* term) { return term && std::string_view(term).starts_with("xterm"); }

}  // namespace

resize_request read_command_line(std::span<const std::string_view> args, const char* term) {
  if (is_xterm(term)) return {.usage = true, .size = {}};
  console_size size;
  if (args.size() > 1) {
    if (args[1].starts_with("-h")) return {.usage = true, .size = {}};
    size = read_size_argument(args[1]);
  }
  if (size.columns <= 0 || size.lines <= 0) size = default_size;
  return {.usage = false, .size = size};
}

void show_usage() {
  std::fputs(
      "kol COLUMNSxLINES ... resize os2 console\n"
      "kol               ... resize os2 console to default 80x25\n"
      "kol -h            ... help\n",
      stdout);
}

int kol_main(int argc, char** argv) {
  // kol ends with 0 whatever happens; its usage text is then lost at worst.
  (void)open_closed_standard_streams();
  const std::vector<std::string_view> args(argv, argv + argc);
  const resize_request request = read_command_line(args, std::getenv("TERM"));
  if (request.usage) {
    show_usage();
    return 0;
  }
  linux_console console;
  set_console_size(console, request.size.columns, request.size.lines);
  return 0;
}
