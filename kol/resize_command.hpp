// kol's command line: the terminal type, the help request, the size, the
// usage text. kol reports nothing and ends with 0 on every path.
#pragma once

#include <span>
#include <string_view>

#include "size_argument.hpp"

inline constexpr console_size default_size{80, 25};

struct resize_request {
  bool usage = false;  // print the usage text and leave the console alone
  console_size size;   // otherwise the size to set, both greater than 0
};

// `term` is TERM's value, or null when it is unset; args[0] is kol's name.
resize_request read_command_line(std::span<const std::string_view> args, const char* term);

void show_usage();

int kol_main(int argc, char** argv);
