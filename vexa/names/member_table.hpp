// Which members a name reaches that a file manager took from `vexa list`:
// one rule for copyout and the writers. A shown name is what the listing
// shows (shown_names.hpp): the writer's own name where vexa computes one,
// otherwise unzip's rendering of the stored name (control characters as
// ^X, under the user's locale). Positions in the table are the members'
// indexes: unzip and the writer both keep the central directory's order.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caret_notation.hpp"
#include "shown_names.hpp"

struct member_table {
  member_table() = default;
  // `stored` may point into `owned`, whose strings stay where they are as
  // the table moves, but not as it is copied.
  member_table(member_table&&) = default;
  member_table& operator=(member_table&&) = default;
  member_table(const member_table&) = delete;
  member_table& operator=(const member_table&) = delete;

  // Each member's name as stored, raw: views into the archive's table
  // (archive_table.hpp), which must outlive this one, or into `owned`. The
  // writer gives a member that is a folder by its attributes alone the '/'
  // of a folder's entry.
  std::vector<std::string_view> stored;
  // As the listing shows each member, where that may differ from `stored`.
  std::optional<std::vector<std::string>> shown;
  std::deque<std::string> owned;  // names that the table holds itself
};

// The name the listing shows for the member at `index`.
std::string_view shown_name_at(const member_table& table, std::size_t index);

// Appends a copy of `name` to the stored names.
void hold_stored_name(member_table& table, std::string_view name);

// The lookup's one rule, member by member: how `name` reaches a member
// that is listed under it or not (`listed`) and stored as `stored`, from
// the worst reach to the best. The listing shows a control character as
// ^X, so that "a^Ib" is the shown name both of a member of that very name
// and of one whose name holds a TAB; as unzip matches such a name, the
// one that holds it literally comes first.
enum class name_reach { none, stored_as, listed_as, listed_literally };
name_reach how_name_reaches(std::string_view name, bool listed, std::string_view stored);

// The members that `name` reaches best (how_name_reaches), in the table's
// order: those listed under it whose stored name holds no control
// character; failing them, those listed under it; failing them, those
// stored under exactly it.
std::vector<std::uint64_t> members_named(const member_table& table, std::string_view name);

// Whether unzip shows `name` exactly as it is stored: printable ASCII,
// whatever system a member comes from.
bool is_printable_ascii(std::string_view name);

// Whether the shown names need unzip's own: a name not printable ASCII
// for which `shown` has no name of vexa's, or one of ASCII that unzip
// renders.
bool needs_unzip_names(const std::vector<std::string_view>& stored, const shown_names& shown);

// The shown names, each `shown`'s name where it has one, and unzip's own
// otherwise; without unzip's names, or for an empty name (which unzip
// misreads as the name before), the stored name where that is printable
// ASCII, its raw controls of `c1` rendered as the listing
// renders them. nullopt when unzip's names are needed and
// `unzip_names` is null or does not name the members one to one.
std::optional<std::vector<std::string>> shown_names_of(const std::vector<std::string_view>& stored,
                                                       const shown_names& shown,
                                                       const std::vector<std::string>* unzip_names, c1_controls c1);
