#include "name_scan.hpp"

#include <string>

#include "vexa/names/caret_notation.hpp"
#include "vexa/names/member_table.hpp"
#include "vexa/names/name_rules.hpp"
#include "vexa/names/shown_names.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

struct scan_state {
  std::string_view name;
  name_reading reading;
  code_page_decoder decoder;
  bool printable;
  name_scan found;
  // Of those listed under the name, the first that reaches it best, as
  // members_named takes it.
  std::optional<member_at> best;
  name_reach reach = name_reach::none;
};

// Whether `entry`, stored otherwise, may be shown as or matched with a
// printable ASCII name. unzip renders a name of another kind byte for byte
// or longer (#U041f for a character under a locale without UTF-8), and a
// name of vexa's own is never shorter than the stored one; a Unicode Path
// field may give any name.
bool may_stand_for(scan_state& scan, const directory_entry& entry) {
  if (!entry.extra.empty() && unicode_path_field(entry.extra)) return true;
  if (is_plain_ascii(entry.name) || entry.name.size() > scan.name.size()) return false;
  if (!scan.reading.utf8_locale || entry.name.size() == scan.name.size()) return true;
  return shown_name(entry, scan.decoder) == scan.name;
}

// Whether the listing shows `entry` under the name. Most names that are
// not ASCII are a DOS code page's, which a table decodes, and are told
// apart byte by byte; shown_name tells of the others.
bool shows_as(scan_state& scan, const directory_entry& entry, bool path) {
  if (!path && !(entry.flags & utf8_flag) && is_dos_host(entry.host) && !holds_control_character(entry.name)) {
    if (const std::optional<bool> same = scan.decoder.decodes_as(entry.name, scan.name)) return *same;
  }
  return shown_name(entry, scan.decoder) == scan.name;
}

void look_at(scan_state& scan, const directory_entry& entry) {
  if (entry.name == scan.name) count_holder(scan.found.stored, entry);
  if (scan.printable) {
    // A member stored under the name and listed under its Unicode Path
    // field's is not listed under the name: unzip's names tell.
    if (entry.name == scan.name && !entry.extra.empty() && unicode_path_field(entry.extra)) scan.found.uncertain = true;
    if (entry.name != scan.name && !scan.found.uncertain) scan.found.uncertain = may_stand_for(scan, entry);
    return;
  }
  // A name of vexa's own is never shorter than the stored one, but for
  // that of a Unicode Path field.
  const bool path = !entry.extra.empty() && unicode_path_field(entry.extra);
  if (!path && (is_plain_ascii(entry.name) || entry.name.size() > scan.name.size())) return;
  if (!shows_as(scan, entry, path)) return;
  const name_reach reach = how_name_reaches(scan.name, true, entry.name);
  if (reach <= scan.reach) return;
  scan.reach = reach;
  scan.best = member_of(entry);
}

}  // namespace

std::optional<name_scan> scan_for_name(const archive_argument& archive, std::string_view name,
                                       const name_reading& reading) {
  if (!archive.fd) return std::nullopt;
  scan_state scan{.name = name,
                  .reading = reading,
                  .decoder = code_page_decoder(reading.code_page),
                  .printable = is_printable_ascii(name),
                  .found = {},
                  .best = std::nullopt,
                  .reach = name_reach::none};
  std::optional<directory_reader> directory =
      directory_reader::open(archive.fd.get(), static_cast<std::uint64_t>(archive.about.st_size));
  if (!directory) return std::nullopt;
  // The first member the listing shows under a name of vexa's own ends
  // the search: no later one changes what copyout reads.
  while (scan.reach != name_reach::listed_literally) {
    const directory_entry* entry = directory->next();
    if (!entry) break;
    look_at(scan, *entry);
  }
  if (directory->broken()) return std::nullopt;
  if (!scan.printable && reading.utf8_locale) {
    scan.found.listed = scan.best;
    // A name that no entry of vexa's naming shows is one of unzip's, or
    // stored as it stands: only unzip's names tell which.
    if (!scan.found.listed) scan.found.uncertain = true;
  }
  if (!scan.printable && !reading.utf8_locale) scan.found.uncertain = true;
  return scan.found;
}
