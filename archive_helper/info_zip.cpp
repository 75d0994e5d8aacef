// Info-ZIP's programs as vexa starts them: from PATH, with an argument
// vector, never through a shell, and deaf to the user's default options.
#include "info_zip.hpp"

#include <string_view>

extern char** environ;

namespace {

std::string_view program_name(info_zip_program program) { return program == info_zip_program::zip ? "zip" : "unzip"; }

// unzip reads UNZIP and UNZIPOPT, and as zipinfo (-Z) ZIPINFO and
// ZIPINFOOPT; zip reads ZIP and ZIPOPT.
constexpr std::string_view unzip_variables[] = {"UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT"};
constexpr std::string_view zip_variables[] = {"ZIP", "ZIPOPT"};

std::span<const std::string_view> option_variables(info_zip_program program) {
  if (program == info_zip_program::zip) return zip_variables;
  return unzip_variables;
}

bool names_one_of(std::string_view entry, std::span<const std::string_view> names) {
  const std::string_view name = entry.substr(0, entry.find('='));
  for (std::string_view dropped : names)
    if (name == dropped) return true;
  return false;
}

}  // namespace

std::vector<char*> info_zip_environment(info_zip_program program, char* const* environment) {
  std::vector<char*> kept;
  for (char* const* entry = environment; entry && *entry; ++entry)
    if (!names_one_of(*entry, option_variables(program))) kept.push_back(*entry);
  kept.push_back(nullptr);
  return kept;
}

child_process start_info_zip(info_zip_program program, std::span<const std::string> arguments,
                             const child_streams& streams) {
  std::vector<std::string> argv{std::string(program_name(program))};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::vector<char*> environment = info_zip_environment(program, environ);
  return start_program(argv, streams, environment.data());
}
