// Entry of vexa's writer: the writing commands of the command table, as
// vexa hands them on.
#pragma once

#include <span>
#include <string_view>

// Runs the writing command that the command line names and returns its
// status; status::usage for a command line that names none.
int dispatch_write(std::span<const std::string_view> args);

int vexa_writer_main(int argc, char** argv);
