#include "list_archive.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "archive_argument.hpp"
#include "line_names.hpp"
#include "reading_guard.hpp"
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

// Whether unzip, which opened the archive by its name, found the file that
// vexa read: a writer may have put a new archive in its place meanwhile,
// and every writer's archive is a new file.
bool still_named(const archive_argument& archive) {
  if (archive.by_descriptor) return true;
  struct stat named {};
  return ::stat(archive.opened.c_str(), &named) == 0 && named.st_dev == archive.about.st_dev &&
         named.st_ino == archive.about.st_ino;
}

// Whether the archive's name now leads to another file than the one vexa
// found: a new archive renamed into its place.
bool renamed_over(const archive_argument& archive) {
  if (!archive.fd || archive.by_descriptor) return false;
  struct stat named {};
  return ::stat(archive.opened.c_str(), &named) == 0 &&
         (named.st_dev != archive.about.st_dev || named.st_ino != archive.about.st_ino);
}

// unzip takes the archive's size by its name, then opens the name again: a
// writer that renames a new archive into place between the two makes it
// find no directory, before it lists any member. It is then run again on
// the new archive, as often as a write lands so.
constexpr int listing_attempts = 5;

// The names of vexa's own go in only under a UTF-8 locale, and only once
// unzip is known to read the file that vexa reads: by its first member
// line it has opened the archive.
int list_once(archive_argument& found) {
  guard_reading(found);
  const std::array<std::string, 3> arguments{"-Z", "-l", found.text};
  const name_reading reading = name_reading_from_environment();
  return run_unzip_reading(arguments, {.passed_fd = found.inherited_fd()}, [&](int listing) {
    std::optional<line_names> names;
    if (found.fd && reading.utf8_locale)
      names.emplace(found.fd.get(), static_cast<std::uint64_t>(found.about.st_size), reading);
    bool first_line = true;
    const line_name_source own{.name_for = [&](const member_fields& fields) -> const std::string* {
                                 if (!names) return nullptr;
                                 if (std::exchange(first_line, false) && !still_named(found)) {
                                   names.reset();
                                   return nullptr;
                                 }
                                 return name_for_line(*names, fields);
                               },
                               .c1 = reading.c1};
    return convert_listing(listing, stdout, stderr, own);
  });
}

}  // namespace

int list_archive(std::string_view archive) {
  for (int attempt = 1;; ++attempt) {
    archive_argument found = find_archive(archive, archive_naming::by_name_where_safe);
    if (found.status != status::success) {
      report_not_found(archive);
      return found.status;
    }
    const int unzip = list_once(found);
    if (unzip == unzip_status::no_archive && attempt < listing_attempts && renamed_over(found)) continue;
    return unzip == unzip_status::warning ? status::success : unzip;
  }
}
