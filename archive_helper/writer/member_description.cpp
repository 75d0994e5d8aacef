#include "member_description.hpp"

#include <string>

#include "compression_choice.hpp"
#include "shared/name_rules.hpp"

namespace {

// libzip's guess takes plain ASCII as such, valid UTF-8 as UTF-8 (and then
// sets the flag), and anything else as the DOS code page, stored unflagged
// as the bytes it is.
constexpr zip_flags_t name_encoding = ZIP_FL_ENC_GUESS;

constexpr zip_uint32_t dos_read_only = 0x01;

zip_uint32_t external_attributes(zip_uint8_t host, mode_t mode) {
  if (host == ZIP_OPSYS_UNIX) return static_cast<zip_uint32_t>(mode) << 16;
  return (mode & S_IWUSR) ? 0 : dos_read_only;
}

bool describe(zip_t* zip, zip_uint64_t index, zip_uint8_t host, mode_t mode, time_t time) {
  return zip_file_extra_field_delete(zip, index, ZIP_EXTRA_FIELD_ALL, ZIP_FL_CENTRAL | ZIP_FL_LOCAL) == 0 &&
         zip_file_set_external_attributes(zip, index, 0, host, external_attributes(host, mode)) == 0 &&
         zip_file_set_mtime(zip, index, time, 0) == 0 && zip_file_set_encryption(zip, index, ZIP_EM_NONE, nullptr) == 0;
}

}  // namespace

zip_int64_t add_new_member(zip_t* zip, std::string_view name, zip_source_t* data) {
  return zip_file_add(zip, std::string(name).c_str(), data, name_encoding);
}

zip_int64_t add_new_folder(zip_t* zip, std::string_view entry) {
  return zip_dir_add(zip, std::string(entry).c_str(), name_encoding);
}

zip_uint8_t replacement_system(zip_t* zip, zip_uint64_t index) {
  zip_uint8_t host = ZIP_OPSYS_UNIX;
  zip_uint32_t attributes = 0;
  const char* name = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
  if (name == nullptr || is_plain_ascii(name) ||
      zip_file_get_external_attributes(zip, index, 0, &host, &attributes) != 0)
    return ZIP_OPSYS_UNIX;
  return host;
}

bool describe_file(zip_t* zip, zip_uint64_t index, const struct stat& about, bool deflate, zip_uint8_t host) {
  const zip_int32_t method = deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
  return describe(zip, index, host, S_IFREG | (about.st_mode & 07777), about.st_mtime) &&
         zip_set_file_compression(zip, index, method, deflate ? deflate_level : 0) == 0;
}

bool describe_folder(zip_t* zip, zip_uint64_t index, mode_t mode, time_t time) {
  return describe(zip, index, ZIP_OPSYS_UNIX, S_IFDIR | (mode & 07777), time);
}
