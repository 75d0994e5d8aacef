/*
 * Turns the folder's name into its entry's name and looks that up for removal; a lookup that fails
 * returns its status before finish_update is reached, so the archive stays as it was.
 */
#include "rmdir.hpp"

#include "archive_update.hpp"
#include "vexa/names/name_rules.hpp"
#include "vexa/status.hpp"

int remove_folder(std::string_view archive, std::string_view folder) {
  const std::string entry = folder_entry(folder);
  archive_update update;
  if (const int begun = begin_update(archive, update); begun != status::success) return begun;
  name_lookup found = look_up_name(update.members, entry, name_use::remove_folder);
  if (found.status != status::success) return found.status;
  return finish_update(update, {.removed = std::move(found.members), .added = std::nullopt, .replaces = false});
}
