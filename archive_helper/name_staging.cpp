// zip stores a file under the path it is given, so a member's name is built
// as a path in a private staging folder, and zip runs there.
#include "name_staging.hpp"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

fs::path staging_parent() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir && *tmpdir == '/') return tmpdir;
  return "/tmp";
}

bool stage_file(const private_folder& name_staging, std::string_view member, const fs::path& source) {
  const fs::path leaf = name_staging.path() / fs::path(member);
  std::error_code error;
  fs::create_directories(leaf.parent_path(), error);
  if (error) return false;
  fs::create_symlink(source, leaf, error);
  return !error;
}

bool stage_folder(const private_folder& name_staging, std::string_view folder) {
  std::error_code error;
  fs::create_directories(name_staging.path() / fs::path(folder), error);
  return !error;
}

std::string zip_path_argument(std::string_view name) {
  if (name == "-") return "./-";
  return std::string(name);
}
