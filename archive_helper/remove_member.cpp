// vexa rm ARCHIVE MEMBER: the member MEMBER taken out. Removing the last
// member leaves an empty archive, which zip writes.
#include "remove_member.hpp"

#include <array>

#include "archive_update.hpp"
#include "member_name.hpp"
#include "status.hpp"

int remove_member(std::string_view archive, std::string_view member) {
  if (!is_member_name(member)) return status::usage;
  archive_update update;
  if (const int begun = begin_update(archive, update); begun != status::success) return begun;
  // zip -d ignores -nw and matches its names as patterns ("?" would remove
  // every one-character member): the escape makes the name literal.
  const std::array<std::string, 3> arguments{"-d", "--", member_pattern(member)};
  return zip_and_replace(update, arguments, nullptr);
}
