// How vexa stores a new member: its name exactly as given, and what it says
// of the file or folder it stands for.
#include "new_member.hpp"

#include <string>

#include "compression_choice.hpp"

namespace {

// libzip's guess takes plain ASCII as such, valid UTF-8 as UTF-8 (and then
// sets the flag), and anything else as the DOS code page, stored unflagged
// as the bytes it is.
constexpr zip_flags_t name_encoding = ZIP_FL_ENC_GUESS;

bool describe(zip_t* zip, zip_uint64_t index, mode_t mode, time_t time) {
  return zip_file_extra_field_delete(zip, index, ZIP_EXTRA_FIELD_ALL, ZIP_FL_CENTRAL | ZIP_FL_LOCAL) == 0 &&
         zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(mode) << 16) == 0 &&
         zip_file_set_mtime(zip, index, time, 0) == 0 && zip_file_set_encryption(zip, index, ZIP_EM_NONE, nullptr) == 0;
}

}  // namespace

zip_int64_t add_new_member(zip_t* zip, std::string_view name, zip_source_t* data) {
  return zip_file_add(zip, std::string(name).c_str(), data, name_encoding);
}

zip_int64_t add_new_folder(zip_t* zip, std::string_view entry) {
  return zip_dir_add(zip, std::string(entry).c_str(), name_encoding);
}

bool describe_file(zip_t* zip, zip_uint64_t index, const struct stat& about, bool deflate) {
  const zip_int32_t method = deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
  return describe(zip, index, S_IFREG | (about.st_mode & 07777), about.st_mtime) &&
         zip_set_file_compression(zip, index, method, deflate ? deflate_level : 0) == 0;
}

bool describe_folder(zip_t* zip, zip_uint64_t index, mode_t mode, time_t time) {
  return describe(zip, index, S_IFDIR | (mode & 07777), time);
}
