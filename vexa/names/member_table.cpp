/*
 * Matches a name taken from the listing to member indexes, and builds the shown names this needs.
 * read_unzip_names runs unzip and splits its output into one name per member; shown_names_of
 * merges those with vexa's overrides, and needs_unzip_names tells whether it can do without them.
 * members_named searches shown and stored names side by side, so both must have the same order and
 * length.
 */
#include "member_table.hpp"

#include <fcntl.h>

#include <array>

#include "caret_notation.hpp"
#include "lib/pipe_reading.hpp"
#include "lib/unique_fd.hpp"
#include "vexa/status.hpp"
#include "vexa/unzip/info_zip.hpp"

namespace {

bool read_to_end(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read_some(fd, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
    pace_reading(static_cast<std::size_t>(got), sizeof buffer, text.size());
  }
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // An empty line stays a name of its own, so that positions still match the members: "a\n\nb\n"
    // gives "a", "" and "b", the last LF adding nothing.
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string_view shown_name_at(const member_table& table, std::size_t index) {
  return table.shown ? std::string_view((*table.shown)[index]) : table.stored[index];
}

void hold_stored_name(member_table& table, std::string_view name) {
  // A deque does not move its elements as it grows at the end, so views taken earlier stay valid;
  // a vector would move short strings together with their characters.
  table.stored.push_back(table.owned.emplace_back(name));
}

// The listing shows a control character as ^X, so that "a^Ib" is the
// shown name both of a member of that very name and of one whose name
// holds a TAB. As unzip matches such a name, the member that holds it
// literally comes first: one whose stored name has no control character.
std::vector<std::uint64_t> members_named(const member_table& table, std::string_view name) {
  const auto holders = [&](auto&& holds) {
    std::vector<std::uint64_t> found;
    for (std::size_t index = 0; index < table.stored.size(); ++index) {
      if (holds(index)) found.push_back(index);
    }
    return found;
  };
  std::vector<std::uint64_t> found = holders(
      [&](std::size_t i) { return shown_name_at(table, i) == name && !holds_control_character(table.stored[i]); });
  if (found.empty()) found = holders([&](std::size_t i) { return shown_name_at(table, i) == name; });
  // Reached by a raw name: one with a TAB in it is shown with ^I, so the passes over shown names
  // miss it.
  if (found.empty()) found = holders([&](std::size_t i) { return table.stored[i] == name; });
  return found;
}

bool is_printable_ascii(std::string_view name) {
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, they fail the second.
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

bool needs_unzip_names(const std::vector<std::string_view>& stored, const shown_names& shown) {
  if (shown.unzip_renders_ascii) return true;
  // Walks the overrides in step with the members: one out of order would halt `next`, and the
  // overrides after it would go unseen.
  auto next = shown.overrides.begin();
  for (std::size_t index = 0; index < stored.size(); ++index) {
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
      // `unzip_names` is not null here: without it, needs_unzip_names has ensured that a name with
      // no override is printable ASCII, which the branch above takes.
      const std::string& unzips = (*unzip_names)[index];
      names.push_back(with_raw_controls_rendered(unzips, c1).value_or(unzips));
    }
  }
  return names;
}

int read_unzip_names(const std::string& archive, int passed_fd, std::vector<std::string>& names) {
  const unique_fd null_device = open_file("/dev/null", O_WRONLY);
  if (!null_device) return status::failure;
  std::string output;
  const std::array<std::string, 3> arguments{"-Z", "-1", archive};
  const int unzip = run_unzip_reading(arguments, {.standard_error = null_device.get(), .passed_fd = passed_fd},
                                      [&](int from) { return read_to_end(from, output); });
  if (!unzip_status::did_the_work(unzip)) return unzip;
  // unzip warns of an archive without members, whose listing then says
  // "Empty zipfile." in place of names.
  names.clear();
  // The status tells the message from a name: a member really called "Empty zipfile." and listed
  // with status 0 is kept.
  if (unzip != unzip_status::warning || output != "Empty zipfile.\n") names = split_lines(output);
  return unzip;
}
