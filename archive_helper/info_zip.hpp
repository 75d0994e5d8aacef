// Info-ZIP's programs as vexa starts them: from PATH, with an argument
// vector, never through a shell, and deaf to the user's default options.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "child_process.hpp"

enum class info_zip_program { unzip, zip };

// `environment` without the variables from which `program` reads default
// options (UNZIP=-a would convert line ends in what copyout writes,
// ZIPINFO=-T would change every line of the listing); everything else, PATH,
// the locale and TZ among it, stays. The pointers are into `environment`.
std::vector<char*> info_zip_environment(info_zip_program program, char* const* environment);

// Starts `program` with `arguments` after its name.
child_process start_info_zip(info_zip_program program, std::span<const std::string> arguments,
                             const child_streams& streams);
