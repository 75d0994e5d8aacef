// Entry of vexa: the command line read against the command table, the
// reading commands served here and the writing ones handed to the writer.
#pragma once

#include <span>
#include <string_view>

// Runs the reading command that the command line names and returns its
// status; status::usage for a command line that names none.
int dispatch(std::span<const std::string_view> args);

int vexa_main(int argc, char** argv);
