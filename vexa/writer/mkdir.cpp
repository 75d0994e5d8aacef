/*
 * Turns the name into a folder entry, looks it up in the update's members, and passes
 * finish_update a change with that one added member.
 */
#include "mkdir.hpp"

#include <sys/stat.h>

#include <ctime>

#include "archive_update.hpp"
#include "member_description.hpp"
#include "vexa/names/name_rules.hpp"
#include "vexa/status.hpp"

namespace {

mode_t folder_mode() {
  // umask is read only by setting it, so the old mask goes straight back; 022 gives 0755.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0777 & ~mask;
}

}  // namespace

int make_folder(std::string_view archive, std::string_view folder) {
  const std::string entry = folder_entry(folder);
  archive_update update;
  if (const int begun = begin_update(archive, update); begun != status::success) return begun;
  const name_lookup found = look_up_name(update.members, entry, name_use::add_folder);
  if (found.status != status::success || !found.members.empty()) return found.status;
  archive_change change;
  change.added = added_member{.description = describe_folder(entry, folder_mode(), std::time(nullptr))};
  return finish_update(update, change);
}
