// kol's command line: the terminal type, help, the default size, and the
// usage text as the built program writes it.
#include "kol/resize_command.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "run_program.hpp"

namespace {

// The program test compares this for equality, so a lost blank or a missing last newline in kol's
// text fails it.
constexpr std::string_view usage_text =
    "kol COLUMNSxLINES ... resize os2 console\n"
    "kol               ... resize os2 console to default 80x25\n"
    "kol -h            ... help\n";

struct command_case {
  std::vector<std::string_view> args;  // after kol's own name
  const char* term;
  std::optional<console_size> size;  // none: the usage text
};

TEST(resize_command, decides_between_usage_and_a_size) {
  // An argument that begins with "-h" asks for help, whatever follows; "-H" and "--help" do not,
  // and give the default. A bad half spoils the whole size: "132x0" becomes 80x25, not 132x25.
  // 2147483648 wraps to a negative 32-bit number and falls back too, while 65668 is kept uncut at
  // this stage. A terminal type counts as xterm by its beginning and in lower case, which "xter"
  // and "XTERM" miss, and it wins over a valid size.
  const command_case cases[] = {
      {{}, nullptr, console_size{80, 25}},
      {{"132x50"}, nullptr, console_size{132, 50}},
      {{"132x50", "40x10"}, nullptr, console_size{132, 50}},
      {{"-h"}, nullptr, std::nullopt},
      {{"-help"}, nullptr, std::nullopt},
      {{"-hx"}, "vt100", std::nullopt},
      {{"--help"}, nullptr, console_size{80, 25}},
      {{"-H"}, nullptr, console_size{80, 25}},
      {{"-"}, nullptr, console_size{80, 25}},
      {{""}, nullptr, console_size{80, 25}},
      {{"132"}, nullptr, console_size{80, 25}},
      {{"-132x50"}, nullptr, console_size{80, 25}},
      {{"132x0"}, nullptr, console_size{80, 25}},
      {{"2147483648x25"}, nullptr, console_size{80, 25}},
      {{"65668x50"}, nullptr, console_size{65668, 50}},
      {{"132x50"}, "xterm", std::nullopt},
      {{}, "xterm-256color", std::nullopt},
      {{"-h"}, "xterm-color", std::nullopt},
      {{"132x50"}, "xter", console_size{132, 50}},
      {{"132x50"}, "XTERM", console_size{132, 50}},
      {{"132x50"}, "", console_size{132, 50}},
      {{"132x50"}, "linux", console_size{132, 50}},
  };
  for (const auto& c : cases) {
    // The program name goes first, as in argv, so the case's own arguments start at index 1.
    std::vector<std::string_view> args{"kol"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const resize_request request = read_command_line(args, c.term);
    // Only the first argument is shown, so the rows for "132x50" and for "132x50", "40x10" carry
    // the same label.
    const std::string what =
        (c.args.empty() ? std::string("(none)") : std::string(c.args[0])) + " TERM=" + (c.term ? c.term : "(unset)");
    EXPECT_EQ(request.usage, !c.size) << what;
    // Reading an empty optional is undefined, and a wrong usage flag has been reported above, so
    // sizes are compared only where both sides have one.
    if (c.size && !request.usage) {
      EXPECT_EQ(request.size.columns, c.size->columns) << what;
      EXPECT_EQ(request.size.lines, c.size->lines) << what;
    }
  }
}

// In a session of its own kol has no controlling terminal to touch.
run_result kol(const std::vector<std::string>& args, const std::string& term) {
  std::vector<std::string> argv{KOL_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  run_options options;
  options.environment = {term};
  options.new_session = true;
  return run_program(argv, options);
}

TEST(resize_command_program, writes_the_usage_text_byte_for_byte) {
  // The second row's entry has no equals sign, so help must not depend on a well-formed TERM.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-h"}, "TERM=linux"}, {{"-help", "extra"}, "TERM"}, {{}, "TERM=xterm"}, {{"132x50"}, "TERM=xterm-mono"}};
  for (const auto& [args, term] : cases) {
    const run_result r = kol(args, term);
    EXPECT_EQ(r.exit_code, 0) << term;
    EXPECT_EQ(r.out, usage_text) << term;
    EXPECT_EQ(r.err, "");
  }
}

TEST(resize_command_program, ends_0_and_silent_without_a_console) {
  // "nonsense" holds no size and so means 80x25: each row leaves kol with a size to set and no
  // terminal to set it on.
  for (const auto& args : {std::vector<std::string>{}, {"132x50"}, {"nonsense"}}) {
    const run_result r = kol(args, "TERM=linux");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
