// Info-ZIP's unzip as vexa starts it: from PATH, with an argument vector,
// never through a shell, and deaf to the user's default options.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "child_process.hpp"

// `environment` without the variables from which unzip reads default
// options (UNZIP=-a would convert line ends in what copyout writes,
// ZIPINFO=-T would change every line of the listing); everything else, PATH,
// the locale and TZ among it, stays. The pointers are into `environment`.
std::vector<char*> unzip_environment(char* const* environment);

// Starts unzip with `arguments` after its name.
child_process start_unzip(std::span<const std::string> arguments, const child_streams& streams);
