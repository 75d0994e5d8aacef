// Info-ZIP's unzip as vexa starts it: from PATH, with an argument vector,
// never through a shell, and deaf to the user's default options.
#include "info_zip.hpp"

#include <string_view>

extern char** environ;

namespace {

// unzip reads UNZIP and UNZIPOPT, and as zipinfo (-Z) ZIPINFO and
// ZIPINFOOPT.
constexpr std::string_view option_variables[] = {"UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT"};

bool is_option_variable(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  for (std::string_view dropped : option_variables)
    if (name == dropped) return true;
  return false;
}

}  // namespace

std::vector<char*> unzip_environment(char* const* environment) {
  std::vector<char*> kept;
  for (char* const* entry = environment; entry && *entry; ++entry)
    if (!is_option_variable(*entry)) kept.push_back(*entry);
  kept.push_back(nullptr);
  return kept;
}

child_process start_unzip(std::span<const std::string> arguments, const child_streams& streams) {
  std::vector<std::string> argv{"unzip"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::vector<char*> environment = unzip_environment(environ);
  return start_program(argv, streams, environment.data());
}
