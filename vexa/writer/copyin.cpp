#include "copyin.hpp"

#include <sys/stat.h>

#include "archive_password.hpp"
#include "archive_update.hpp"
#include "member_description.hpp"
#include "vexa/passwords/password_keyring.hpp"
#include "vexa/passwords/secret.hpp"
#include "vexa/status.hpp"

namespace {

// SOURCE's descriptor, checked to be a regular file, is the one whose
// bytes are stored, so that no rename meanwhile can slip another file in.
// O_NONBLOCK: a FIFO given as SOURCE must not hold vexa at its open.
unique_fd open_source(std::string_view source, struct stat& about) {
  if (source.empty()) return {};
  unique_fd fd = open_file(std::string(source).c_str(), O_RDONLY | O_NONBLOCK);
  if (!fd || ::fstat(fd.get(), &about) != 0 || !S_ISREG(about.st_mode)) return {};
  return fd;
}

}  // namespace

int copy_in(std::string_view archive, std::string_view member, std::string_view source) {
  if (member.empty() || member.ends_with('/')) return status::usage;
  struct stat about {};
  const unique_fd file = open_source(source, about);
  if (!file) return status::failure;
  archive_update update;
  if (const int begun = begin_update(archive, update); begun != status::success) return begun;
  name_lookup found = look_up_name(update.members, member, name_use::add_file);
  if (found.status != status::success) return found.status;
  // The first member of the name takes the new bytes under its stored
  // name; the others go, so that one member of the name is left.
  archive_change change{.removed = std::move(found.members), .added = std::nullopt, .replaces = false};
  change.replaces = !change.removed.empty();
  // Into an archive whose file members are all encrypted, the new one goes
  // encrypted too, or not at all.
  const archive_encryption encryption = encryption_of(update.table);
  secret password;
  const password_check checked =
      encryption == archive_encryption::none
          ? password_check::unproven
          : archive_password(update.table, update.archive_fd.get(), update.original, archive, password);
  if (checked == password_check::refused) return unzip_status::bad_password;
  if (checked == password_check::failed) return status::failure;
  change.added = added_member{
      .description = change.replaces ? describe_replacement(entry_at_index(update.table, change.removed.front()), about)
                                     : describe_file(member, about),
      .source = file.get(),
      .size = static_cast<std::uint64_t>(about.st_size),
      .encryption = {.kind = encryption, .password = password.view()}};
  const int finished = finish_update(update, change);
  struct stat left {};
  // The archive it leaves is another to the keyring: it keeps the password
  // for that one, so that a copyout after this copyin asks no more; one that
  // no member proved is not kept.
  if (finished == status::success && checked == password_check::proven && ::stat(update.archive.c_str(), &left) == 0)
    keep_password(archive_identity(left), password.view());
  return finished;
}
