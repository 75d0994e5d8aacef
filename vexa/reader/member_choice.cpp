#include "member_choice.hpp"

#include <cstdint>
#include <vector>

#include "vexa/names/caret_notation.hpp"
#include "vexa/names/member_table.hpp"
#include "vexa/names/shown_names.hpp"
#include "vexa/status.hpp"
#include "vexa/unzip/info_zip.hpp"

namespace {

struct member_facts {
  name_holders itself;  // the member as the one holder of its entry
  std::string unicode_path;
  std::uint64_t header_at = 0;
};

struct archive_entries {
  member_table table;
  shown_names shown;
  std::vector<member_facts> facts;
  name_holders stored;  // of the name asked for, as stored
};

std::optional<archive_entries> read_entries(const archive_argument& archive, const name_reading& reading,
                                            std::string_view asked) {
  archive_entries read;
  code_page_decoder decoder(reading.code_page);
  const auto extent = walk_central_directory(
      archive.fd.get(), static_cast<std::uint64_t>(archive.about.st_size), [&](const directory_entry& entry) {
        // Under a locale that is not UTF-8 every name shown is unzip's.
        if (std::optional<std::string> shown = reading.utf8_locale ? shown_name(entry, decoder) : std::nullopt)
          read.shown.overrides.push_back({read.table.stored.size(), std::move(*shown)});
        const std::optional<unicode_path> path = unicode_path_field(entry.extra);
        if (path && !reading.utf8_locale) read.shown.unzip_renders_ascii = true;
        hold_stored_name(read.table, entry.name);
        if (entry.name == asked) count_holder(read.stored, entry);
        member_facts& facts = read.facts.emplace_back();
        count_holder(facts.itself, entry);
        facts.header_at = entry.header_at;
        if (path) facts.unicode_path = path->name;
      });
  if (!extent) return std::nullopt;
  read.shown.entries = read.table.stored.size();
  return read;
}

// unzip matches the name it holds: printable ASCII as stored, unless it
// renders it otherwise, by its Unicode Path field (as the name, or as
// #U65e5... where its locale has no UTF-8); any other as it renders it,
// its control characters raw, not in caret notation. It lists an empty
// name as the name before it.
std::string unzip_name(std::string_view stored, const std::string& unzips) {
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
  chosen.unzip_name = unzip_name(stored[target], unzips[target]);
  chosen.stored_name = std::string(stored[target]);
  const member_facts& facts = entries->facts[target];
  chosen.itself = facts.itself;
  chosen.holders = facts.itself;
  chosen.holders.count = 0;
  std::optional<std::size_t> first;
  for (std::size_t index = 0; index < stored.size(); ++index) {
    if (unzip_name(stored[index], unzips[index]) != chosen.unzip_name) continue;
    if (!first) first = index;
    ++chosen.holders.count;
  }
  chosen.unicode_path = facts.unicode_path;
  chosen.reachable = first == target;
  chosen.header_at = facts.header_at;
  return {.chosen = std::move(chosen), .stored = std::nullopt};
}
