#include "member_description.hpp"

#include <climits>
#include <cstdint>

#include "vexa/names/name_rules.hpp"
#include "vexa/names/shown_names.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

constexpr std::uint32_t dos_read_only = 0x01;

std::uint32_t external_attributes(std::uint8_t host, mode_t mode) {
  if (host == unix_host) return static_cast<std::uint32_t>(mode) << 16;
  return (mode & S_IWUSR) ? 0 : dos_read_only;
}

// The extended timestamp field's 32 bits, signed as unzip reads them, hold
// 1970 to 2038; outside that only the DOS time is given. unzip takes a name
// of a DOS host that has the field for one that a Unix tool wrote, and
// translates it no more: a replacement made on such a host (to keep its
// name as it was listed) gets the DOS time alone.
bool takes_timestamp_field(std::uint8_t host, time_t time) {
  return host == unix_host && time >= 0 && time <= INT32_MAX;
}

std::uint16_t utf8_flag_for(std::string_view name) {
  return is_valid_utf8(name) && !is_plain_ascii(name) ? utf8_flag : 0;
}

std::string name_fields_of(std::string_view extra) {
  std::string kept;
  for_each_extra_field(extra, [&](std::uint16_t id, std::size_t at, std::string_view data) {
    if (is_unicode_field(id)) kept += extra.substr(at, 4 + data.size());
  });
  return kept;
}

member_description described(std::string_view name, std::uint8_t host, mode_t mode, time_t time) {
  return {.name = std::string(name),
          .folder = S_ISDIR(mode),
          .host = host,
          .external_attributes = external_attributes(host, mode),
          .flags = utf8_flag_for(name),
          .time = time,
          .timestamp_field = takes_timestamp_field(host, time),
          .name_fields = {},
          .comment = {}};
}

}  // namespace

dos_time dos_time_of(time_t time) {
  struct tm local {};
  if (::localtime_r(&time, &local) == nullptr || local.tm_year < 80) return {0, (1 << 5) | 1};
  if (local.tm_year > 207) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  return {static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2),
          static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday)};
}

member_description describe_file(std::string_view name, const struct stat& about) {
  return described(name, unix_host, S_IFREG | (about.st_mode & 07777), about.st_mtime);
}

member_description describe_replacement(const directory_entry& replaced, const struct stat& about) {
  const std::uint8_t host = is_plain_ascii(replaced.name) ? unix_host : replaced.host;
  member_description description = described(replaced.name, host, S_IFREG | (about.st_mode & 07777), about.st_mtime);
  description.flags = replaced.flags & utf8_flag;
  description.name_fields = name_fields_of(replaced.extra);
  description.comment = std::string(replaced.comment);
  return description;
}

member_description describe_folder(std::string_view entry, mode_t mode, time_t time) {
  return described(entry, unix_host, S_IFDIR | (mode & 07777), time);
}
