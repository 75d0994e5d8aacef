// Entry of vexa: the command word, its argument count, and the exit status.
#pragma once

#include <span>
#include <string_view>

// Runs the reading handler that the command line names and returns its
// status; status::usage for any other command line.
int dispatch(std::span<const std::string_view> args);

// The process exit status for a handler's status: 0 to 255 as they are,
// anything else (negative values, 256 and more) as 255.
int exit_status(int handler_status);

int vexa_main(int argc, char** argv);
