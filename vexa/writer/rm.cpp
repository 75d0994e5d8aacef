/*
 * Begins the update, looks the name up among the members it read, and passes all the matches to
 * finish_update as removals with nothing added.
 */
#include "rm.hpp"

#include "archive_update.hpp"
#include "vexa/status.hpp"

int remove_member(std::string_view archive, std::string_view member) {
  // A trailing slash would name a folder's entry, so it is refused before begin_update runs.
  if (member.empty() || member.ends_with('/')) return status::usage;
  archive_update update;
  if (const int begun = begin_update(archive, update); begun != status::success) return begun;
  name_lookup found = look_up_name(update.members, member, name_use::remove_file);
  if (found.status != status::success) return found.status;
  return finish_update(update, {.removed = std::move(found.members), .added = std::nullopt, .replaces = false});
}
