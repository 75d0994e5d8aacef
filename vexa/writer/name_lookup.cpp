#include "name_lookup.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "lib/unique_fd.hpp"
#include "vexa/names/caret_notation.hpp"
#include "vexa/names/name_rules.hpp"
#include "vexa/status.hpp"
#include "vexa/unzip/unzip_names.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

bool is_under(std::string_view name, std::string_view entry) {
  return name.size() > entry.size() && name.starts_with(entry);
}

// What unzip reads a folder by, as the listing shows it: on the hosts of
// DOS and Windows file systems the attribute 0x10, elsewhere a mode whose
// type is a directory.
bool has_folder_attributes(const directory_entry& entry) {
  constexpr std::uint32_t dos_folder = 0x10;
  if (is_dos_host(entry.host)) return (entry.external_attributes & dos_folder) != 0;
  return S_ISDIR(entry.external_attributes >> 16);
}

// The stored names, and the names the listing shows where they are vexa's
// own; the indexes of the members that are folders by their attributes
// alone, without the '/' that would say so in the name.
void read_stored_names(const archive_table& archive, shown_names_builder& shown, member_table& table,
                       std::vector<std::size_t>& bare_folders) {
  table.stored.reserve(static_cast<std::size_t>(archive.entries));
  for_each_entry(archive, [&](std::uint64_t index, const directory_entry& entry) {
    table.stored.push_back(entry.name);
    shown.add(entry);
    if (!entry.name.ends_with('/') && has_folder_attributes(entry)) bare_folders.push_back(index);
  });
}

// A member that the listing shows as a folder is one to every command: its
// names get the '/' of a folder's entry.
void give_folders_their_slash(member_table& table, const std::vector<std::size_t>& bare_folders) {
  for (const std::size_t index : bare_folders) {
    table.stored[index] = table.owned.emplace_back(std::string(table.stored[index]) + '/');
    if (table.shown) (*table.shown)[index] += '/';
  }
}

int read_listed_names(int archive_fd, const shown_names& shown, c1_controls c1, member_table& table) {
  std::vector<std::string> unzip_names;
  const bool with_unzip = needs_unzip_names(table.stored, shown);
  if (with_unzip) {
    // The locked inode itself, whatever its name has come to lead to.
    const int unzip = read_unzip_names(descriptor_path(archive_fd), archive_fd, unzip_names);
    if (!unzip_status::did_the_work(unzip)) return unzip;
  }
  table.shown = shown_names_of(table.stored, shown, with_unzip ? &unzip_names : nullptr, c1);
  return table.shown ? status::success : status::failure;
}

bool clashes(std::string_view member, std::string_view path, bool folder) {
  const bool under_path = member.size() > path.size() && member.starts_with(path) && member[path.size()] == '/';
  if (!folder && under_path) return true;
  if (folder && member == path) return true;
  return !member.ends_with('/') && path.size() > member.size() && path.starts_with(member) &&
         path[member.size()] == '/';
}

}  // namespace

int read_member_table(const archive_table& archive, int archive_fd, member_table& table) {
  std::vector<std::size_t> bare_folders;
  const name_reading reading = name_reading_from_environment();
  shown_names_builder builder(reading);
  read_stored_names(archive, builder, table, bare_folders);
  const shown_names& shown = builder.names();
  if (!shown.overrides.empty() || shown.unzip_renders_ascii ||
      !std::all_of(table.stored.begin(), table.stored.end(), is_printable_ascii)) {
    if (const int listed = read_listed_names(archive_fd, shown, reading.c1, table); listed != status::success)
      return listed;
  }
  give_folders_their_slash(table, bare_folders);
  return status::success;
}

int why_unlistable(int archive_fd) {
  std::vector<std::string> unzip_names;
  const int unzip = read_unzip_names(descriptor_path(archive_fd), archive_fd, unzip_names);
  return unzip_status::did_the_work(unzip) ? status::failure : unzip;
}

bool has_members_under(const member_table& table, std::string_view entry) {
  for (std::size_t index = 0; index < table.stored.size(); ++index) {
    if (is_under(shown_name_at(table, index), entry) || is_under(table.stored[index], entry)) return true;
  }
  return false;
}

bool makes_file_and_folder(const member_table& table, std::string_view name) {
  const bool folder = name.ends_with('/');
  const std::string_view path = folder ? name.substr(0, name.size() - 1) : name;
  for (std::size_t index = 0; index < table.stored.size(); ++index) {
    if (clashes(shown_name_at(table, index), path, folder) || clashes(table.stored[index], path, folder)) return true;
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
      if (!is_shown_whole(name)) return status::failure;
      return makes_file_and_folder(table, name) ? status::conflict : status::success;
    case name_use::remove_file:
      return is_member_name(name) ? status::nothing_to_do : status::usage;
    case name_use::remove_folder:
      return is_folder_name(name) ? status::nothing_to_do : status::usage;
  }
  return status::failure;
}

// Members are duplicates only where their stored names are the same bytes:
// others that show one name are as many files, and a write could not tell
// which is meant.
bool store_one_name(const member_table& table, const std::vector<std::uint64_t>& members) {
  return std::all_of(members.begin(), members.end(),
                     [&](std::uint64_t index) { return table.stored[index] == table.stored[members.front()]; });
}

}  // namespace

name_lookup look_up_name(const member_table& table, std::string_view name, name_use use) {
  if (use == name_use::remove_folder && has_members_under(table, name)) return {status::conflict, {}};
  std::vector<std::uint64_t> members = members_named(table, name);
  if (!members.empty() && !store_one_name(table, members)) return {status::failure, {}};
  if (!members.empty()) return {status::success, std::move(members)};
  return {status_without_members(table, name, use), {}};
}
