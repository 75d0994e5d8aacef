#include "list_archive.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "archive_argument.hpp"
#include "line_names.hpp"
#include "reading_guard.hpp"
#include "vexa/names/caret_notation.hpp"
#include "vexa/names/code_page.hpp"
#include "vexa/status.hpp"
#include "vexa/unzip/info_zip.hpp"
#include "vexa/unzip/listing_stream.hpp"

namespace {

// What unzip -Z says, on its standard output, of an archive it cannot find;
// vexa passes it on as a message.
void report_not_found(std::string_view archive) {
  const std::string name(archive);
  std::fprintf(stderr, "zipinfo:  cannot find or open %s, %s.zip or %s.ZIP.\n", name.c_str(), name.c_str(),
               name.c_str());
}

// A name that holds a control character would cut unzip's message in two,
// or worse: /dev/fd/N stays in its place.
bool shown_in_messages(const archive_argument& found, std::string_view archive) {
  return found.by_descriptor && !holds_control_character(archive);
}

// unzip is handed the descriptor that vexa locked, never the name: a writer
// may rename a new archive into place after vexa opened the old one, and a
// write in place into that new file takes a lock that no reader holds.
// Reading one file, unzip and vexa agree on its names too, which go in
// only under a UTF-8 locale.
int list_found(archive_argument& found, std::string_view archive) {
  guard_reading(found);
  const std::array<std::string, 3> arguments{"-Z", "-l", found.text};
  const name_reading reading = name_reading_from_environment();
  return run_unzip_reading(arguments, {.passed_fd = found.inherited_fd()}, [&](int listing) {
    std::optional<line_names> names;
    if (found.fd && reading.utf8_locale)
      names.emplace(found.fd.get(), static_cast<std::uint64_t>(found.about.st_size), reading);
    const line_name_source own{
        .name_for = [&](const member_fields& fields) -> const std::string* {
          return names ? name_for_line(*names, fields) : nullptr;
        },
        .c1 = reading.c1,
        .passed = shown_in_messages(found, archive) ? std::string_view(found.text) : std::string_view(),
        .given = archive};
    return convert_listing(listing, stdout, stderr, own);
  });
}

}  // namespace

int list_archive(std::string_view archive) {
  archive_argument found = find_archive(archive, archive_naming::by_descriptor);
  if (found.status != status::success) {
    report_not_found(archive);
    return found.status;
  }
  const int unzip = list_found(found, archive);
  return unzip == unzip_status::warning ? status::success : unzip;
}
