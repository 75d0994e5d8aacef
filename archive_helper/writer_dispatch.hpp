// Entry of vexa's writer: the writing command words and their argument
// counts, as vexa hands them on.
#pragma once

#include <span>
#include <string_view>

// Runs the writing handler that the command line names and returns its
// status; status::usage for any other command line.
int dispatch_write(std::span<const std::string_view> args);

int vexa_writer_main(int argc, char** argv);
