// Which members a name given to a writing command reaches. A file manager
// names a member as `vexa list` showed it (member_table.hpp), so the names
// are read under the lock the way the listing shows them. Every writing
// command looks its name up here, in one sequence: the members the name
// reaches, then the rule for a new name, then the clashes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexa/names/member_table.hpp"
#include "vexa/zip/archive_table.hpp"

// Reads the stored names from the table of the locked archive `archive_fd`
// and, where the listing shows one otherwise, the shown names: vexa's own
// (shown_names.hpp) and, for the rest, unzip's. Returns status::success;
// unzip's own status when it could not list the archive; or
// status::failure when unzip's output could not be read or does not name
// the stored members one to one.
int read_member_table(const archive_table& archive, int archive_fd, member_table& table);

// Why an archive whose central directory cannot be read is none: unzip's status for it
// (9: no ZIP archive), or status::failure where unzip lists it.
int why_unlistable(int archive_fd);

// What a command does with the name it is given.
enum class name_use { add_file, add_folder, remove_file, remove_folder };

struct name_lookup {
  int status;                          // status::success, or why the command must stop
  std::vector<std::uint64_t> members;  // those the name reaches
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
// Members that the name reaches but that store different names give
// status::failure: only the same stored bytes make duplicates.
name_lookup look_up_name(const member_table& table, std::string_view name, name_use use);

// Whether any member lies under the folder entry `entry` (with its '/'),
// by either of its names.
bool has_members_under(const member_table& table, std::string_view entry);

// Whether a new member `name` would make one path both a file and a
// folder, which unzip cannot extract: a file whose folder form is a member
// or has members under it, a folder entry (ending in '/') whose file form
// is a member, or either one under a path that a file member holds.
bool makes_file_and_folder(const member_table& table, std::string_view name);
