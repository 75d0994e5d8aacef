// Which members a name given to a writing command reaches. A file manager
// names a member as `vexa list` showed it, which is unzip's rendering of
// the stored name: control characters as ^X, a DOS code page's names
// translated after the host's rules, all under the user's locale. So the
// names come from unzip itself, under the lock, and their positions are
// the members' indexes: both follow the central directory's order.
#pragma once

#include <zip.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct member_table {
  std::vector<std::string> stored;  // each member's name as stored, raw
  // As the listing shows each member, where that may differ from `stored`.
  std::optional<std::vector<std::string>> listed;
};

// The stored names, from libzip's reading of the locked archive; false
// when libzip gives none.
bool read_stored_names(zip_t* zip, member_table& table);

// Whether the listing can show a name otherwise than it is stored. unzip
// shows printable ASCII as it stands, whatever system a member comes from;
// any other byte it may translate or write as ^X. Most archives hold only
// such names, and then no unzip needs to run.
bool needs_listed_names(const member_table& table);

// The listed names of the locked archive `archive_fd`, as unzip -Z -1 gives
// them. Returns status::success; unzip's own status when it could not list
// the archive (9: no ZIP archive); or status::failure when its output could
// not be read or does not name the stored members one to one.
int read_listed_names(int archive_fd, member_table& table);

// The members that `name` reaches: those listed under it or, where none
// is, those stored under exactly it.
std::vector<zip_uint64_t> members_named(const member_table& table, std::string_view name);

// Whether any member lies under the folder entry `entry` (with its '/'),
// by either of its names.
bool has_members_under(const member_table& table, std::string_view entry);

// Whether a new member `name` would make one path both a file and a
// folder, which unzip cannot extract: a file whose folder form is a member
// or has members under it, a folder entry (ending in '/') whose file form
// is a member, or either one under a path that a file member holds.
bool makes_file_and_folder(const member_table& table, std::string_view name);
