// Info-ZIP's unzip as vexa starts it: from PATH, with an argument vector,
// never through a shell, and deaf to the user's default options; what its
// statuses mean; and how it is made to take a member's name literally.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/child_process.hpp"
#include "vexa/status.hpp"

// `environment` without the variables from which unzip reads default
// options (UNZIP=-a would convert line ends in what copyout writes,
// ZIPINFO=-T would change every line of the listing); everything else, PATH,
// the locale and TZ among it, stays. The pointers are into `environment`.
std::vector<char*> unzip_environment(char* const* environment);

// Starts unzip with `arguments` after its name.
child_process start_unzip(std::span<const std::string> arguments, const child_streams& streams);

// Starts unzip with its standard output on a pipe, lets `read` read that
// pipe to its end, and waits for unzip. Returns unzip's status (128 plus
// the signal that ended it), or status::failure when the pipe could not be
// made, unzip could not be started, or `read` returned false.
int run_unzip_reading(std::span<const std::string> arguments, child_streams streams,
                      const std::function<bool(int)>& read);

// unzip matches member names as wildcard patterns and reads a leading '-'
// as an option; its own escape, a backslash, makes it take each of these
// characters literally, so that exactly the named member is meant.
std::string unzip_pattern(std::string_view member);
