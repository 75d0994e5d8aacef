// vexa mkdir ARCHIVE DIR: the folder entry DIR/ added, made in a staging
// folder as zip stores a folder under the path it is given.
#include "make_folder.hpp"

#include <array>

#include "archive_update.hpp"
#include "member_name.hpp"
#include "name_staging.hpp"
#include "status.hpp"

int make_folder(std::string_view archive, std::string_view folder) {
  if (!is_folder_name(folder)) return status::usage;
  const std::string entry = folder_entry(folder);
  archive_update update;
  if (const int begun = begin_update(archive, update); begun != status::success) return begun;
  const private_folder name_staging(staging_parent());
  if (!name_staging.made() || !stage_folder(name_staging, entry)) return status::failure;
  // Without -r zip adds the folder alone, not what is in it.
  const std::array<std::string, 3> arguments{"-nw", "--", entry};
  return zip_and_replace(update, arguments, name_staging.path().c_str());
}
