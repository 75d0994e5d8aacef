// vexa copyin ARCHIVE MEMBER SOURCE: SOURCE's bytes stored as MEMBER,
// replacing a member of that name; mode and time come from SOURCE.
#include "copy_in.hpp"

#include <sys/stat.h>

#include <array>
#include <system_error>

#include "archive_update.hpp"
#include "member_name.hpp"
#include "name_staging.hpp"
#include "status.hpp"

namespace fs = std::filesystem;

namespace {

// O_NONBLOCK: a FIFO given as SOURCE must not hold vexa at its open.
bool is_readable_file(const fs::path& path) {
  const unique_fd fd = open_file(path.c_str(), O_RDONLY | O_NONBLOCK);
  struct stat about {};
  return fd && ::fstat(fd.get(), &about) == 0 && S_ISREG(about.st_mode);
}

}  // namespace

int copy_in(std::string_view archive, std::string_view member, std::string_view source) {
  if (!is_member_name(member)) return status::usage;
  std::error_code error;
  const fs::path source_path = fs::absolute(fs::path(source), error);
  if (error || source.empty() || !is_readable_file(source_path)) return status::failure;

  archive_update update;
  if (const int begun = begin_update(archive, update); begun != status::success) return begun;
  const private_folder name_staging(staging_parent());
  if (!name_staging.made() || !stage_file(name_staging, member, source_path)) return status::failure;
  // -nw: the name is no pattern; "--": nor an option.
  const std::array<std::string, 3> arguments{"-nw", "--", zip_path_argument(member)};
  return zip_and_replace(update, arguments, name_staging.path().c_str());
}
