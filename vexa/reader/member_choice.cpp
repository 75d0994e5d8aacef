#include "member_choice.hpp"

#include <cstdint>
#include <vector>

#include "vexa/names/caret_notation.hpp"
#include "vexa/names/member_table.hpp"
#include "vexa/names/shown_names.hpp"
#include "vexa/status.hpp"
#include "vexa/unzip/unzip_names.hpp"

namespace {

struct archive_entries {
  member_table table;
  shown_names shown;
  std::vector<member_at> members;
  name_holders stored;  // of the name asked for, as stored
};

std::optional<archive_entries> read_entries(const archive_argument& archive, const name_reading& reading,
                                            std::string_view asked) {
  archive_entries read;
  shown_names_builder shown(reading);
  const auto extent = walk_central_directory(archive.fd.get(), static_cast<std::uint64_t>(archive.about.st_size),
                                             [&](const directory_entry& entry) {
                                               shown.add(entry);
                                               hold_stored_name(read.table, entry.name);
                                               if (entry.name == asked) count_holder(read.stored, entry);
                                               read.members.push_back(member_of(entry));
                                             });
  if (!extent) return std::nullopt;
  read.shown = std::move(shown.names());
  return read;
}

// unzip matches the name it holds: printable ASCII as stored, unless it
// renders it otherwise, by its Unicode Path field (as the name, or as
// #U65e5... where its locale has no UTF-8); any other as it renders it,
// its control characters raw, not in caret notation. It lists an empty
// name as the name before it.
std::string name_for_unzip(std::string_view stored, const std::string& unzips) {
  if (is_printable_ascii(stored) && (stored.empty() || unzips == stored)) return std::string(stored);
  if (is_printable_ascii(stored)) return unzips;
  if (!holds_control_character(stored)) return unzips;
  return caret_decoded(unzips).value_or(unzips);
}

}  // namespace

member_choice choose_member(const archive_argument& archive, std::string_view shown, const name_reading& reading) {
  if (!archive.fd) return {};
  std::optional<archive_entries> entries = read_entries(archive, reading, shown);
  if (!entries) return {};
  const member_choice as_stored{.chosen = std::nullopt, .stored = entries->stored};
  std::vector<std::string> unzips;
  const int unzip = read_unzip_names(archive.text, archive.inherited_fd(), unzips);
  if (!unzip_status::did_the_work(unzip)) return as_stored;
  const std::vector<std::string_view>& stored = entries->table.stored;
  entries->table.shown = shown_names_of(stored, entries->shown, &unzips, reading.c1);
  if (!entries->table.shown || unzips.size() != stored.size()) return as_stored;
  const std::vector<std::uint64_t> found = members_named(entries->table, shown);
  if (found.empty()) return as_stored;

  const std::size_t target = found.front();
  chosen_member chosen;
  chosen.name_for_unzip = name_for_unzip(stored[target], unzips[target]);
  chosen.stored_name = std::string(stored[target]);
  chosen.member = entries->members[target];
  chosen.holders.first = chosen.member;
  std::optional<std::size_t> first;
  for (std::size_t index = 0; index < stored.size(); ++index) {
    if (name_for_unzip(stored[index], unzips[index]) != chosen.name_for_unzip) continue;
    if (!first) first = index;
    ++chosen.holders.count;
  }
  chosen.reachable = first == target;
  return {.chosen = std::move(chosen), .stored = std::nullopt};
}
