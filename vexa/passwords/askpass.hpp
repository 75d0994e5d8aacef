// Asking the user for an archive's password without a terminal: a file
// manager's screen is on it. The desktop's way is an askpass program, as
// ssh, sudo and git use one: it shows a dialog, prints the password and
// exits 0, or exits otherwise when the user cancels.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "secret.hpp"

// VEXA_ASKPASS, else SSH_ASKPASS; nullopt where neither is set and not
// empty, and no password is ever asked for. Inline, so that vexa itself
// asks it without linking what the asking needs.
inline std::optional<std::string> askpass_program() {
  for (const char* name : {"VEXA_ASKPASS", "SSH_ASKPASS"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

// "Password for a.zip:", the name's control characters in caret notation.
std::string password_prompt(std::string_view archive);

// Takes the bytes before the first LF that `from` gives, or all of them
// where there is none, into `password`; true where they fit. What follows
// is read and dropped, so that a writer that says more is not killed by
// SIGPIPE: to the pipe's end, or to a second past the end of the child
// that `asker_end` (-1: none) watches, as end_descriptor gives it.
bool read_password(int from, int asker_end, secret& password);

// Runs `program` with `prompt` as its one argument, never through a shell,
// its standard input on /dev/null, its standard output on a pipe and its
// standard error passing through, and no other descriptor; takes what it
// prints up to its first LF, or to the end where there is none, as the
// password. False where it cannot be started, ends other than with 0, or
// prints more than longest_password bytes before the LF. A child that it
// leaves holding the pipe holds vexa a second past its end at most.
bool ask_password(const std::string& program, const std::string& prompt, secret& password);
