#include "listed_names.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>

#include "shared/caret_notation.hpp"
#include "shared/info_zip.hpp"
#include "shared/name_rules.hpp"
#include "shared/pipe_reading.hpp"
#include "shared/status.hpp"
#include "shared/unique_fd.hpp"

namespace {

bool read_to_end(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read_some(fd, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
    pace_reading(static_cast<std::size_t>(got), sizeof buffer, text.size());
  }
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

int list_names(int archive_fd, std::string& output) {
  const unique_fd null_device = open_file("/dev/null", O_WRONLY);
  if (!null_device) return status::failure;
  // The locked inode itself, whatever its name has come to lead to.
  const std::array<std::string, 3> arguments{"-Z", "-1", descriptor_path(archive_fd)};
  return run_unzip_reading(arguments, {.standard_error = null_device.get(), .passed_fd = archive_fd},
                           [&](int names) { return read_to_end(names, output); });
}

bool is_printable_ascii(std::string_view name) {
  for (const char c : name) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

bool is_under(std::string_view name, std::string_view entry) {
  return name.size() > entry.size() && name.starts_with(entry);
}

// What unzip reads a folder by, as the listing shows it: on the hosts of
// DOS and Windows file systems the attribute 0x10, elsewhere a mode whose
// type is a directory.
bool has_folder_attributes(zip_uint8_t host, zip_uint32_t attributes) {
  constexpr zip_uint32_t dos_folder = 0x10;
  switch (host) {
    case ZIP_OPSYS_DOS:
    case ZIP_OPSYS_OS_2:
    case 11:  // NTFS, as unzip numbers it
    case ZIP_OPSYS_VFAT:
      return (attributes & dos_folder) != 0;
    default:
      return S_ISDIR(attributes >> 16);
  }
}

// The indexes of the members that are folders by their attributes alone,
// without the '/' that would say so in the name.
bool read_stored_names(zip_t* zip, member_table& table, std::vector<std::size_t>& bare_folders) {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0) return false;
  table.stored.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    const char* name = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
    if (name == nullptr) return false;
    table.stored.emplace_back(name);
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (table.stored.back().ends_with('/') || zip_file_get_external_attributes(zip, index, 0, &host, &attributes) != 0)
      continue;
    if (has_folder_attributes(host, attributes)) bare_folders.push_back(static_cast<std::size_t>(index));
  }
  return true;
}

// A member that the listing shows as a folder is one to every command: its
// names get the '/' of a folder's entry.
void give_folders_their_slash(member_table& table, const std::vector<std::size_t>& bare_folders) {
  for (const std::size_t index : bare_folders) {
    table.stored[index] += '/';
    if (table.listed) (*table.listed)[index] += '/';
  }
}

// unzip warns of an archive without members, whose listing then says
// "Empty zipfile." in place of names.
int read_listed_names(int archive_fd, member_table& table) {
  std::string output;
  const int unzip = list_names(archive_fd, output);
  if (unzip != status::success && unzip != unzip_status::warning) return unzip;
  // A warning's words would be lines that name no member: the count of
  // libzip's members tells them apart.
  std::vector<std::string> listed;
  if (unzip != unzip_status::warning || output != "Empty zipfile.\n") listed = split_lines(output);
  if (listed.size() != table.stored.size()) return status::failure;
  // unzip shows printable ASCII as it stands; where its line says otherwise
  // it has misread the entry (it lists an empty name as the name before).
  for (std::size_t index = 0; index < listed.size(); ++index) {
    if (is_printable_ascii(table.stored[index])) listed[index] = table.stored[index];
  }
  table.listed = std::move(listed);
  return status::success;
}

const std::vector<std::string>& names_as_listed(const member_table& table) {
  return table.listed ? *table.listed : table.stored;
}

bool clashes(std::string_view member, std::string_view path, bool folder) {
  const bool under_path = member.size() > path.size() && member.starts_with(path) && member[path.size()] == '/';
  if (!folder && under_path) return true;
  if (folder && member == path) return true;
  return !member.ends_with('/') && path.size() > member.size() && path.starts_with(member) &&
         path[member.size()] == '/';
}

}  // namespace

bool needs_listed_names(const member_table& table) {
  for (const std::string& name : table.stored) {
    if (!is_printable_ascii(name)) return true;
  }
  return false;
}

int read_member_table(zip_t* zip, int archive_fd, member_table& table) {
  std::vector<std::size_t> bare_folders;
  if (!read_stored_names(zip, table, bare_folders)) return status::failure;
  if (needs_listed_names(table)) {
    if (const int listed = read_listed_names(archive_fd, table); listed != status::success) return listed;
  }
  give_folders_their_slash(table, bare_folders);
  return status::success;
}

int why_unlistable(int archive_fd) {
  member_table unread;
  const int listed = read_listed_names(archive_fd, unread);
  return listed == status::success ? status::failure : listed;
}

// The listing shows a control character as ^X, so that "a^Ib" is the
// listed name both of a member of that very name and of one whose name
// holds a TAB. As copyout reads such a name (and unzip matches it), the
// member that holds it literally comes first: one whose stored name has no
// control character, which the listing shows as unzip holds it.
std::vector<zip_uint64_t> members_named(const member_table& table, std::string_view name) {
  const std::vector<std::string>& listed = names_as_listed(table);
  const auto holders = [&](auto&& holds) {
    std::vector<zip_uint64_t> found;
    for (std::size_t index = 0; index < listed.size(); ++index) {
      if (holds(index)) found.push_back(index);
    }
    return found;
  };
  std::vector<zip_uint64_t> found =
      holders([&](std::size_t i) { return listed[i] == name && !holds_control_character(table.stored[i]); });
  if (found.empty()) found = holders([&](std::size_t i) { return listed[i] == name; });
  if (found.empty()) found = holders([&](std::size_t i) { return table.stored[i] == name; });
  return found;
}

bool has_members_under(const member_table& table, std::string_view entry) {
  const std::vector<std::string>& listed = names_as_listed(table);
  for (std::size_t index = 0; index < listed.size(); ++index) {
    if (is_under(listed[index], entry) || is_under(table.stored[index], entry)) return true;
  }
  return false;
}

bool makes_file_and_folder(const member_table& table, std::string_view name) {
  const bool folder = name.ends_with('/');
  const std::string_view path = folder ? name.substr(0, name.size() - 1) : name;
  const std::vector<std::string>& listed = names_as_listed(table);
  for (std::size_t index = 0; index < listed.size(); ++index) {
    if (clashes(listed[index], path, folder) || clashes(table.stored[index], path, folder)) return true;
  }
  return false;
}

namespace {

bool may_add(std::string_view name, name_use use) {
  return use == name_use::add_folder ? is_folder_name(name) : is_member_name(name);
}

// Where no member has the name: whether the command may go on.
int status_without_members(const member_table& table, std::string_view name, name_use use) {
  switch (use) {
    case name_use::add_file:
    case name_use::add_folder:
      if (!may_add(name, use)) return status::usage;
      return makes_file_and_folder(table, name) ? status::conflict : status::success;
    case name_use::remove_file:
      return is_member_name(name) ? status::nothing_to_do : status::usage;
    case name_use::remove_folder:
      return is_folder_name(name) ? status::nothing_to_do : status::usage;
  }
  return status::failure;
}

}  // namespace

name_lookup look_up_name(const member_table& table, std::string_view name, name_use use) {
  if (use == name_use::remove_folder && has_members_under(table, name)) return {status::conflict, {}};
  std::vector<zip_uint64_t> members = members_named(table, name);
  if (!members.empty()) return {status::success, std::move(members)};
  return {status_without_members(table, name, use), {}};
}
