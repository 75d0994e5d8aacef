#include "archive_owner.hpp"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "in_place_write.hpp"
#include "vexa/status.hpp"

bool may_give_owner(const struct stat& archive) {
  if (::geteuid() == 0) return true;
  if (::geteuid() != archive.st_uid) return false;
  if (::getegid() == archive.st_gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, archive.st_gid) != groups.begin() + got;
}

int write_for_another_owner(archive_update& update, const archive_change& change, const new_layout& layout) {
  if (!keeps_in_place(update)) return status::failure;
  return change_in_place(update, change, layout).status;
}
