#include "copy_in.hpp"

#include <sys/stat.h>

#include "archive_update.hpp"
#include "compression_choice.hpp"
#include "file_source.hpp"
#include "member_description.hpp"
#include "shared/status.hpp"

namespace {

// SOURCE's descriptor, checked to be a regular file, is the one that libzip
// reads, so that no rename meanwhile can slip another file in.
// O_NONBLOCK: a FIFO given as SOURCE must not hold vexa at its open.
unique_fd open_source(std::string_view source, struct stat& about) {
  if (source.empty()) return {};
  unique_fd fd = open_file(std::string(source).c_str(), O_RDONLY | O_NONBLOCK);
  if (!fd || ::fstat(fd.get(), &about) != 0 || !S_ISREG(about.st_mode)) return {};
  return fd;
}

// The first member of the name takes the new bytes under its stored name;
// the others go, so that one member of the name is left.
zip_int64_t replace_members(zip_t* zip, const std::vector<zip_uint64_t>& members, zip_source_t* data) {
  if (!delete_members(zip, std::span(members).subspan(1))) return -1;
  if (zip_file_replace(zip, members.front(), data, 0) != 0) return -1;
  return static_cast<zip_int64_t>(members.front());
}

}  // namespace

int copy_in(std::string_view archive, std::string_view member, std::string_view source) {
  if (member.empty() || member.ends_with('/')) return status::usage;
  struct stat about {};
  // Declared before the update, whose libzip archive reads it to the end.
  file_source file{.fd = open_source(source, about)};
  if (!file.fd) return status::failure;
  file.size = static_cast<std::uint64_t>(about.st_size);
  file.mtime = about.st_mtime;
  archive_update update;
  if (const int begun = begin_update(archive, update); begun != status::success) return begun;
  const name_lookup found = look_up_name(update.members, member, name_use::add_file);
  if (found.status != status::success) return found.status;
  const bool deflate = deflate_makes_smaller(file.fd.get(), file.size);
  zip_t* zip = update.zip.get();
  zip_source_t* data = make_file_source(file, nullptr);
  if (data == nullptr) return status::failure;
  const std::vector<zip_uint64_t>& members = found.members;
  const zip_uint8_t host = members.empty() ? ZIP_OPSYS_UNIX : replacement_system(zip, members.front());
  const zip_int64_t index = members.empty() ? add_new_member(zip, member, data, update.replacement.fixes)
                                            : replace_members(zip, members, data);
  if (index < 0) {
    zip_source_free(data);
    return status::failure;
  }
  if (!describe_file(zip, static_cast<zip_uint64_t>(index), about, deflate, host, update.replacement.fixes))
    return status::failure;
  return finish_update(update);
}
