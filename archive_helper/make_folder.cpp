// vexa mkdir ARCHIVE DIR: the folder entry DIR/ added, with the mode that
// mkdir(1) would give a new folder and the time of now.
#include "make_folder.hpp"

#include <sys/stat.h>

#include <ctime>

#include "archive_update.hpp"
#include "member_name.hpp"
#include "new_member.hpp"
#include "status.hpp"

namespace {

mode_t folder_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0777 & ~mask;
}

}  // namespace

int make_folder(std::string_view archive, std::string_view folder) {
  const std::string entry = folder_entry(folder);
  archive_update update;
  if (const int begun = begin_update(archive, update); begun != status::success) return begun;
  if (!members_named(update.members, entry).empty()) return status::success;
  if (!is_folder_name(folder)) return status::usage;
  if (makes_file_and_folder(update.members, entry)) return status::conflict;
  zip_t* zip = update.zip.get();
  const zip_int64_t index = add_new_folder(zip, entry);
  if (index < 0 || !describe_folder(zip, static_cast<zip_uint64_t>(index), folder_mode(), std::time(nullptr)))
    return status::failure;
  return finish_update(update);
}
