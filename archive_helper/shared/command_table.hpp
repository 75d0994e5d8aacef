// The command words vexa takes, how many arguments each needs after it, and
// which of the two programs serves it: vexa reads an archive through unzip,
// its writer changes one, writing the format itself.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

enum class serving_program { reader, writer };

struct command_entry {
  std::string_view word;
  std::size_t arguments;  // after the word
  serving_program program;
};

inline constexpr command_entry command_table[] = {
    {"list", 1, serving_program::reader},   {"copyout", 3, serving_program::reader},
    {"copyin", 3, serving_program::writer}, {"rm", 2, serving_program::writer},
    {"mkdir", 2, serving_program::writer},  {"rmdir", 2, serving_program::writer},
};

// The entry whose word args[1] is, when args holds exactly its arguments
// after the word (args[0] is the program's name); null for any other
// command line.
const command_entry* find_command(std::span<const std::string_view> args);
