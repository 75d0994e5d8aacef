#include "member_description.hpp"

#include <cstdint>
#include <ctime>
#include <string>

#include "compression_choice.hpp"
#include "shared/name_rules.hpp"

namespace {

constexpr zip_uint32_t dos_read_only = 0x01;

zip_uint32_t external_attributes(zip_uint8_t host, mode_t mode) {
  if (host == ZIP_OPSYS_UNIX) return static_cast<zip_uint32_t>(mode) << 16;
  return (mode & S_IWUSR) ? 0 : dos_read_only;
}

struct dos_time {
  zip_uint16_t time;
  zip_uint16_t date;
};

// The DOS time holds local time in 2-second steps from 1980 to 2107: a
// time outside is clamped, never wrapped (2150 is not 2022). Info-ZIP's zip
// clamps the early end the same way.
dos_time dos_time_of(time_t time) {
  struct tm local {};
  if (::localtime_r(&time, &local) == nullptr || local.tm_year < 80) return {0, (1 << 5) | 1};
  if (local.tm_year > 207) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  return {static_cast<zip_uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2),
          static_cast<zip_uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday)};
}

// The extended timestamp field (0x5455) that Info-ZIP's zip writes: the
// modification time in UTC, to the second, which unzip shows as the same
// moment in every time zone. Its 32 bits, signed as unzip reads them, hold
// 1970 to 2038; outside that only the DOS time is given.
constexpr zip_uint16_t extended_timestamp = 0x5455;
constexpr std::uint8_t modification_time_given = 0x01;

// unzip takes a name of a DOS host that has the field for one that a Unix
// tool wrote, and translates it no more: a replacement made on such a host
// (to keep its name as it was listed) gets the DOS time alone.
bool set_times(zip_t* zip, zip_uint64_t index, zip_uint8_t host, time_t time) {
  const dos_time dos = dos_time_of(time);
  if (zip_file_set_dostime(zip, index, dos.time, dos.date, 0) != 0) return false;
  if (host != ZIP_OPSYS_UNIX || time < 0 || time > INT32_MAX) return true;
  const auto seconds = static_cast<std::uint32_t>(time);
  const zip_uint8_t field[] = {modification_time_given, static_cast<zip_uint8_t>(seconds),
                               static_cast<zip_uint8_t>(seconds >> 8), static_cast<zip_uint8_t>(seconds >> 16),
                               static_cast<zip_uint8_t>(seconds >> 24)};
  return zip_file_extra_field_set(zip, index, extended_timestamp, ZIP_EXTRA_FIELD_NEW, field, sizeof field,
                                  ZIP_FL_LOCAL | ZIP_FL_CENTRAL) == 0;
}

// Deleted from the last, so that the indexes of those before hold.
bool delete_extra_fields(zip_t* zip, zip_uint64_t index, const header_fixes* fixes) {
  for (const zip_flags_t side : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
    const zip_int16_t count = zip_file_extra_fields_count(zip, index, side);
    if (count < 0) return false;
    for (zip_int16_t field = count; field-- > 0;) {
      zip_uint16_t id = 0;
      if (zip_file_extra_field_get(zip, index, static_cast<zip_uint16_t>(field), &id, nullptr, side) == nullptr)
        return false;
      if (fixes != nullptr && is_stand_in(*fixes, id)) continue;
      if (zip_file_extra_field_delete(zip, index, static_cast<zip_uint16_t>(field), side) != 0) return false;
    }
  }
  return true;
}

bool describe(zip_t* zip, zip_uint64_t index, zip_uint8_t host, mode_t mode, time_t time, const header_fixes* fixes) {
  return delete_extra_fields(zip, index, fixes) &&
         zip_file_set_external_attributes(zip, index, 0, host, external_attributes(host, mode)) == 0 &&
         set_times(zip, index, host, time) && zip_file_set_encryption(zip, index, ZIP_EM_NONE, nullptr) == 0;
}

}  // namespace

zip_int64_t add_new_member(zip_t* zip, std::string_view name, zip_source_t* data, header_fixes& fixes) {
  return add_under_name(zip, name, fixes,
                        [&](const char* given, zip_flags_t flags) { return zip_file_add(zip, given, data, flags); });
}

zip_int64_t add_new_folder(zip_t* zip, std::string_view entry, header_fixes& fixes) {
  return add_under_name(zip, entry, fixes,
                        [&](const char* given, zip_flags_t flags) { return zip_dir_add(zip, given, flags); });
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

bool describe_file(zip_t* zip, zip_uint64_t index, const struct stat& about, bool deflate, zip_uint8_t host,
                   const header_fixes& fixes) {
  const zip_int32_t method = deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
  return describe(zip, index, host, S_IFREG | (about.st_mode & 07777), about.st_mtime, &fixes) &&
         zip_set_file_compression(zip, index, method, deflate ? deflate_level : 0) == 0;
}

bool describe_folder(zip_t* zip, zip_uint64_t index, mode_t mode, time_t time) {
  return describe(zip, index, ZIP_OPSYS_UNIX, S_IFDIR | (mode & 07777), time, nullptr);
}
