/*
 * Ranks the members that a given name may mean and works out the names they are shown under. A
 * lookup compares the name with the shown and the stored form of each member and keeps the best
 * matches. Shown names merge three sources, walked in step by index: the overrides, unzip's own
 * names and the stored ones.
 */
#include "member_table.hpp"

#include "caret_notation.hpp"

std::string_view shown_name_at(const member_table& table, std::size_t index) {
  return table.shown ? std::string_view((*table.shown)[index]) : table.stored[index];
}

void hold_stored_name(member_table& table, std::string_view name) {
  // A deque does not move its strings when it grows at the end, so the views pushed earlier stay
  // valid.
  table.stored.push_back(table.owned.emplace_back(name));
}

name_reach how_name_reaches(std::string_view name, bool listed, std::string_view stored) {
  if (listed) return holds_control_character(stored) ? name_reach::listed_as : name_reach::listed_literally;
  return stored == name ? name_reach::stored_as : name_reach::none;
}

std::vector<std::uint64_t> members_named(const member_table& table, std::string_view name) {
  std::vector<std::uint64_t> found;
  name_reach best = name_reach::none;
  for (std::size_t index = 0; index < table.stored.size(); ++index) {
    const name_reach reach = how_name_reaches(name, shown_name_at(table, index) == name, table.stored[index]);
    if (reach == name_reach::none || reach < best) continue;
    // A better reach discards the weaker matches: with a, TAB, b stored at 0 and the literal a^Ib
    // at 1, both shown as a^Ib, that name first collects 0, then drops it for 1.
    if (reach > best) found.clear();
    best = reach;
    found.push_back(index);
  }
  return found;
}

bool is_printable_ascii(std::string_view name) {
  for (const char c : name) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

bool needs_unzip_names(const std::vector<std::string_view>& stored, const shown_names& shown) {
  if (shown.unzip_renders_ascii) return true;
  auto next = shown.overrides.begin();
  for (std::size_t index = 0; index < stored.size(); ++index) {
    // The cursor moves on only at a match, so the overrides must be in ascending order of index.
    const bool overridden = next != shown.overrides.end() && next->index == index;
    if (overridden) ++next;
    if (!overridden && !is_printable_ascii(stored[index])) return true;
  }
  return false;
}

std::optional<std::vector<std::string>> shown_names_of(const std::vector<std::string_view>& stored,
                                                       const shown_names& shown,
                                                       const std::vector<std::string>* unzip_names, c1_controls c1) {
  const bool with_unzip = unzip_names != nullptr && unzip_names->size() == stored.size();
  if (!with_unzip && needs_unzip_names(stored, shown)) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(stored.size());
  auto next = shown.overrides.begin();
  for (std::size_t index = 0; index < stored.size(); ++index) {
    if (next != shown.overrides.end() && next->index == index) {
      names.push_back((next++)->shown);
    } else if (is_printable_ascii(stored[index]) && (!with_unzip || stored[index].empty())) {
      names.emplace_back(stored[index]);
    } else {
      // unzip_names is not null here: without it, the check above has already returned for a name
      // neither overridden nor printable ASCII.
      const std::string& unzips = (*unzip_names)[index];
      names.push_back(with_raw_controls_rendered(unzips, c1).value_or(unzips));
    }
  }
  return names;
}
