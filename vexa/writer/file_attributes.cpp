#include "file_attributes.hpp"

#include <attr/libattr.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace {

constexpr const char* access_acl = "system.posix_acl_access";

// Owner and group where vexa may give them (root may), else the group
// alone (a user who belongs to it may); where neither is allowed, the work
// file stays the caller's.
void give_owner(int fd, const struct stat& original) {
  if (::fchown(fd, original.st_uid, original.st_gid) == 0) return;
  [[maybe_unused]] const int group_given = ::fchown(fd, static_cast<uid_t>(-1), original.st_gid);
}

bool is_unsupported(int error) { return error == ENOTSUP || error == ENOSYS; }

bool drop_inherited_acl(int fd) {
  return ::fremovexattr(fd, access_acl) == 0 || errno == ENODATA || is_unsupported(errno);
}

// C's linkage, as libattr's callbacks ask, yet this file's alone.
extern "C" {
static int is_required_attribute(const char* name, struct error_context*) {
  const std::string_view attribute(name);
  return attribute.starts_with("user.") || attribute == access_acl;
}

static int is_security_attribute(const char* name, struct error_context*) {
  return std::string_view(name).starts_with("security.");
}
}

bool copy_extended_attributes(int from, const char* from_path, int to, const char* to_path) {
  if (!drop_inherited_acl(to)) return false;
  // libattr's own choice of names (/etc/xattr.conf) leaves the ACLs to
  // libacl; here the access ACL is an attribute like the others.
  if (attr_copy_fd(from_path, from, to_path, to, is_required_attribute, nullptr) != 0) return false;
  // An SELinux label, say, which only some callers may set.
  (void)attr_copy_fd(from_path, from, to_path, to, is_security_attribute, nullptr);
  return true;
}

// FAT stores no mode: FUSE answers ENOSYS, the kernel's vfat EPERM (unless
// mounted with quiet), others EOPNOTSUPP. Every file there has the same.
bool cannot_store_mode(int error) { return error == ENOSYS || error == EPERM || error == EOPNOTSUPP; }

bool set_mode(int fd, const struct stat& original) {
  const mode_t wanted = original.st_mode & 07777;
  if (::fchmod(fd, wanted) == 0) return true;
  const int error = errno;
  struct stat now {};
  if (!cannot_store_mode(error) || ::fstat(fd, &now) != 0) {
    errno = error;
    return false;
  }
  if ((now.st_mode & 07777 & ~wanted) == 0) return true;
  errno = error;
  return false;
}

}  // namespace

bool take_over_attributes(int from, const char* from_path, int to, const char* to_path, const struct stat& original) {
  give_owner(to, original);
  // fchown may clear the set-id bits, and an ACL's mask comes back through
  // the group bits: the mode goes on last.
  return copy_extended_attributes(from, from_path, to, to_path) && set_mode(to, original);
}
