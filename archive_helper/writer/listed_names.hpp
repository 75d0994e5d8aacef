// Which members a name given to a writing command reaches. A file manager
// names a member as `vexa list` showed it, which is unzip's rendering of
// the stored name: control characters as ^X, a DOS code page's names
// translated after the host's rules, all under the user's locale. So the
// names come from unzip itself, under the lock, and their positions are
// the members' indexes: both follow the central directory's order. Every
// writing command looks its name up here, in one sequence: the members
// the name reaches, then the rule for a new name, then the clashes.
#pragma once

#include <zip.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct member_table {
  // Each member's name as stored, raw; a member that is a folder by its
  // attributes alone (the DOS folder attribute, a directory's mode) with
  // the '/' of a folder's entry after it.
  std::vector<std::string> stored;
  // As the listing shows each member, where that may differ from `stored`.
  std::optional<std::vector<std::string>> listed;
};

// Reads the stored names from libzip's reading of the locked archive
// `archive_fd` and, where the listing can show one otherwise, the listed
// names from unzip. Returns status::success; unzip's own status when it
// could not list the archive; or status::failure when libzip gives no
// names, or unzip's output could not be read or does not name the stored
// members one to one.
int read_member_table(zip_t* zip, int archive_fd, member_table& table);

// Why an archive that libzip cannot open is none: unzip's status for it
// (9: no ZIP archive), or status::failure where unzip lists it.
int why_unlistable(int archive_fd);

// Whether the listing can show a name otherwise than it is stored. unzip
// shows printable ASCII as it stands, whatever system a member comes from;
// any other byte it may translate or write as ^X. Most archives hold only
// such names, and then no unzip needs to run.
bool needs_listed_names(const member_table& table);

// What a command does with the name it is given.
enum class name_use { add_file, add_folder, remove_file, remove_folder };

struct name_lookup {
  int status;                         // status::success, or why the command must stop
  std::vector<zip_uint64_t> members;  // those the name reaches
};

// The members that `name` reaches (a folder's entry name with its '/'):
// those listed under it or, where none is, those stored under exactly it.
// Where none is, the status says whether the command may go on:
// - adding, status::usage for a name outside the archive's tree and
//   status::conflict for one that would make a path both a file and a
//   folder (makes_file_and_folder);
// - removing, status::nothing_to_do, or status::usage for a name outside
//   the tree;
// - removing a folder, status::conflict first whenever a member lies under
//   it.
name_lookup look_up_name(const member_table& table, std::string_view name, name_use use);

// The members that `name` reaches, as look_up_name finds them.
std::vector<zip_uint64_t> members_named(const member_table& table, std::string_view name);

// Whether any member lies under the folder entry `entry` (with its '/'),
// by either of its names.
bool has_members_under(const member_table& table, std::string_view entry);

// Whether a new member `name` would make one path both a file and a
// folder, which unzip cannot extract: a file whose folder form is a member
// or has members under it, a folder entry (ending in '/') whose file form
// is a member, or either one under a path that a file member holds.
bool makes_file_and_folder(const member_table& table, std::string_view name);
