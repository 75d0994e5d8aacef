#include "shown_names.hpp"

#include <array>

#include "caret_notation.hpp"
#include "name_rules.hpp"
#include "vexa/zip/crc32.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

std::string decoded_name(const directory_entry& entry, code_page_decoder& decoder) {
  if (entry.flags & utf8_flag) return std::string(entry.name);
  if (const auto path = unicode_path_field(entry.extra);
      path && path->crc == crc32_of(entry.name) && is_valid_utf8(path->name))
    return std::string(path->name);
  // A name from a DOS or Windows file system without the flag is in its
  // OEM code page, as unzip, Windows and Python read it, even where its
  // bytes happen to be valid UTF-8 (том/ in code page 866 is U+2BAC).
  if (is_dos_host(entry.host)) return decoder.decode(entry.name);
  if (is_valid_utf8(entry.name)) return std::string(entry.name);
  return std::string(entry.name);
}

}  // namespace

std::optional<unicode_path> unicode_path_field(std::string_view extra) {
  std::optional<unicode_path> path;
  for_each_extra_field(extra, [&](std::uint16_t id, std::size_t, std::string_view field) {
    if (!path && id == unicode_path_id && field.size() >= 5 && field[0] == 1)
      path = unicode_path{static_cast<std::uint32_t>(little_endian(field, 1, 4)), field.substr(5)};
  });
  return path;
}

namespace {

// Info-ZIP's zip on Windows stores '?' for each character that the OEM
// page lacks, and the name in a Unicode Path field, which unzip shows as
// its own only where its locale lets it.
std::optional<std::string> unicode_path_of_ascii(const directory_entry& entry) {
  const auto path = unicode_path_field(entry.extra);
  if (!path || path->crc != crc32_of(entry.name) || !is_valid_utf8(path->name) || path->name == entry.name)
    return std::nullopt;
  return caret_rendered(path->name, c1_controls::utf8);
}

}  // namespace

std::optional<std::string> shown_name(const directory_entry& entry, code_page_decoder& decoder) {
  if (is_plain_ascii(entry.name)) return unicode_path_of_ascii(entry);
  return caret_rendered(decoded_name(entry, decoder), c1_controls::utf8);
}

void shown_names_builder::add(const directory_entry& entry) {
  if (utf8_locale_) {
    if (std::optional<std::string> shown = shown_name(entry, decoder_))
      names_.overrides.push_back({names_.entries, std::move(*shown)});
  } else if (!entry.extra.empty() && unicode_path_field(entry.extra)) {
    names_.unzip_renders_ascii = true;
  }
  ++names_.entries;
}

std::optional<shown_names> read_shown_names(int archive_fd, std::uint64_t archive_size, const name_reading& reading) {
  shown_names_builder builder(reading);
  const auto extent =
      walk_central_directory(archive_fd, archive_size, [&](const directory_entry& entry) { builder.add(entry); });
  if (!extent) return std::nullopt;
  return std::move(builder.names());
}
