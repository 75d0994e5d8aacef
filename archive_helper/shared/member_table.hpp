// Which members a name reaches that a file manager took from `vexa list`:
// one rule for copyout and the writers. A listed name is what the listing
// shows (shown_names.hpp): the writer's own name where vexa computes one,
// otherwise unzip's rendering of the stored name (control characters as
// ^X, under the user's locale). Positions in the table are the members'
// indexes: unzip, libzip and the central directory all keep its order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shown_names.hpp"

struct member_table {
  // Each member's name as stored, raw; the writer gives a member that is a
  // folder by its attributes alone the '/' of a folder's entry.
  std::vector<std::string> stored;
  // As the listing shows each member, where that may differ from `stored`.
  std::optional<std::vector<std::string>> listed;
};

const std::vector<std::string>& names_as_listed(const member_table& table);

// The members that `name` reaches: those listed under it, those whose
// stored name holds no control character first; failing them, those
// stored under exactly it.
std::vector<std::uint64_t> members_named(const member_table& table, std::string_view name);

// Whether unzip shows `name` exactly as it is stored: printable ASCII,
// whatever system a member comes from.
bool is_printable_ascii(std::string_view name);

// Whether the listed names need unzip's own: a name not printable ASCII
// for which `shown` has no name of vexa's.
bool needs_unzip_names(const std::vector<std::string>& stored, const shown_names& shown);

// The listed names, each `shown`'s name where it has one, the stored name
// where that is printable ASCII (where unzip's line says otherwise it has
// misread the entry: it lists an empty name as the name before), and
// unzip's own otherwise. nullopt when unzip's names are needed and
// `unzip_names` is null or does not name the members one to one.
std::optional<std::vector<std::string>> listed_names(const std::vector<std::string>& stored, const shown_names& shown,
                                                     const std::vector<std::string>* unzip_names);

// unzip's name of every member, as `unzip -Z -1` shows them, with its
// messages left out. `archive` is a path or /dev/fd/N for `passed_fd`.
// Returns unzip's status (0, or 1 for an archive without members, which
// has none), or status::failure where its output could not be read.
int read_unzip_names(const std::string& archive, int passed_fd, std::vector<std::string>& names);
