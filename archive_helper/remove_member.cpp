// vexa rm ARCHIVE MEMBER: every member of the name MEMBER taken out.
// Removing the last member leaves an empty archive.
#include "remove_member.hpp"

#include "archive_update.hpp"
#include "member_name.hpp"
#include "status.hpp"

int remove_member(std::string_view archive, std::string_view member) {
  if (member.empty() || member.ends_with('/')) return status::usage;
  archive_update update;
  if (const int begun = begin_update(archive, update); begun != status::success) return begun;
  const std::vector<zip_uint64_t> members = members_named(update.members, member);
  if (members.empty()) return is_member_name(member) ? status::nothing_to_do : status::usage;
  if (!delete_members(update.zip.get(), members)) return status::failure;
  return finish_update(update);
}
