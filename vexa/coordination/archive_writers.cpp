#include "archive_writers.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/retry.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

// The access ACL as the kernel stores it in the file's extended attribute:
// a 4-byte version, 2, then 8 bytes an entry, a tag, the permissions and
// an id, little-endian. The kernel's own format is read here, through the
// system call, rather than through libacl: it is fixed by the kernel's ABI,
// and vexa's reader, which trusts records too, loads no such library.
// Access checks (faccessat) answer only for the caller; asking one for
// another user would take that user's identity, which only root may.
constexpr std::string_view acl_name = "system.posix_acl_access";
constexpr std::uint32_t acl_version = 2;
constexpr std::size_t acl_header = 4;
constexpr std::size_t acl_entry = 8;

enum acl_tag : std::uint16_t {
  user_obj = 0x01,
  named_user = 0x02,
  group_obj = 0x04,
  named_group = 0x08,
  mask = 0x10,
  other = 0x20,
};
constexpr std::uint16_t acl_write = 2;

struct acl_entry_fields {
  std::uint16_t tag;
  std::uint16_t permissions;
  std::uint32_t id;
};

// The entries of the archive's ACL; none where it has none beyond its mode.
std::vector<acl_entry_fields> access_acl(int fd) {
  std::string bytes(acl_header + 64 * acl_entry, '\0');
  for (;;) {
    const ssize_t got = retry_on_eintr([&] { return ::fgetxattr(fd, acl_name.data(), bytes.data(), bytes.size()); });
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return {};
    const ssize_t needed = ::fgetxattr(fd, acl_name.data(), nullptr, 0);
    if (needed <= 0) return {};
    bytes.resize(static_cast<std::size_t>(needed));
  }
  if (bytes.size() < acl_header || little_endian(bytes, 0, 4) != acl_version ||
      (bytes.size() - acl_header) % acl_entry != 0)
    return {};
  std::vector<acl_entry_fields> entries;
  for (std::size_t at = acl_header; at < bytes.size(); at += acl_entry)
    entries.push_back({static_cast<std::uint16_t>(little_endian(bytes, at, 2)),
                       static_cast<std::uint16_t>(little_endian(bytes, at + 2, 2)),
                       static_cast<std::uint32_t>(little_endian(bytes, at + 4, 4))});
  return entries;
}

// The groups `user` belongs to, as the system's user database has them.
std::vector<gid_t> groups_of(uid_t user) {
  std::vector<char> buffer(16 * 1024);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) return {};
  std::vector<gid_t> groups(64);
  for (;;) {
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return groups;
    }
    if (count <= static_cast<int>(groups.size())) return {};
    groups.resize(static_cast<std::size_t>(count));
  }
}

bool is_member(const std::vector<gid_t>& groups, gid_t group) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// The kernel's order: the owner's entry, a user's own entry under the
// mask, then every group entry of the user's groups under the mask (any
// one that grants; none grants where one matched), then others.
bool acl_lets_write(uid_t user, const struct stat& about, const std::vector<acl_entry_fields>& entries) {
  std::uint16_t mask_bits = 7;
  for (const acl_entry_fields& entry : entries)
    if (entry.tag == mask) mask_bits = entry.permissions;
  for (const acl_entry_fields& entry : entries)
    if (entry.tag == named_user && entry.id == user) return (entry.permissions & mask_bits & acl_write) != 0;
  const std::vector<gid_t> groups = groups_of(user);
  bool group_matched = false;
  for (const acl_entry_fields& entry : entries) {
    const bool of_user = (entry.tag == group_obj && is_member(groups, about.st_gid)) ||
                         (entry.tag == named_group && is_member(groups, static_cast<gid_t>(entry.id)));
    if (!of_user) continue;
    if ((entry.permissions & mask_bits & acl_write) != 0) return true;
    group_matched = true;
  }
  if (group_matched) return false;
  for (const acl_entry_fields& entry : entries)
    if (entry.tag == other) return (entry.permissions & acl_write) != 0;
  return false;
}

}  // namespace

bool may_write(uid_t user, int archive_fd, const struct stat& about) {
  if (user == about.st_uid) return (about.st_mode & S_IWUSR) != 0;
  const std::vector<acl_entry_fields> entries = access_acl(archive_fd);
  if (!entries.empty()) return acl_lets_write(user, about, entries);
  if (is_member(groups_of(user), about.st_gid)) return (about.st_mode & S_IWGRP) != 0;
  return (about.st_mode & S_IWOTH) != 0;
}
