// vexa rmdir ARCHIVE DIR: the folder entry DIR/ taken out, when no member
// lies under it.
#include "remove_folder.hpp"

#include "archive_update.hpp"
#include "member_name.hpp"
#include "status.hpp"

int remove_folder(std::string_view archive, std::string_view folder) {
  const std::string entry = folder_entry(folder);
  archive_update update;
  if (const int begun = begin_update(archive, update); begun != status::success) return begun;
  if (has_members_under(update.members, entry)) return status::conflict;
  const std::vector<zip_uint64_t> entries = members_named(update.members, entry);
  if (entries.empty()) return is_folder_name(folder) ? status::nothing_to_do : status::usage;
  if (!delete_members(update.zip.get(), entries)) return status::failure;
  return finish_update(update);
}
