// Which member copyout extracts for a name the listing showed, where that
// name is vexa's own (shown_names.hpp): unzip knows only its own rendering,
// and is given that, as its `-Z -1` writes it for the member.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "archive_argument.hpp"
#include "vexa/names/code_page.hpp"
#include "vexa/zip/central_directory.hpp"

struct chosen_member {
  // Whether unzip can be made to extract it first: no member before it
  // goes to unzip by the same name (box-drawing bytes, say, which unzip
  // renders as '+', '-' and '_').
  bool reachable = false;
  std::string name_for_unzip;  // as unzip matches it, before its patterns are escaped
  std::string stored_name;
  name_holders holders;  // of name_for_unzip, as unzip matches it: the first is the member
  member_at member;
};

struct member_choice {
  // nullopt where unzip is given the name as it stands: unzip's names do
  // not match the members one to one, or no member is shown under the
  // name.
  std::optional<chosen_member> chosen;
  // Where the central directory was read: the members stored under
  // exactly the name, so that copyout need not read it again.
  std::optional<name_holders> stored;
};

// By unzip's own names (unzip -Z -1) and the whole directory held: where
// one pass over it (name_scan.hpp) leaves the member uncertain.
member_choice choose_member(const archive_argument& archive, std::string_view shown, const name_reading& reading);
