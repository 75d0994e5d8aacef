#include "list_archive.hpp"

#include <array>
#include <cstdio>
#include <string>

#include "archive_argument.hpp"
#include "listing_stream.hpp"
#include "shared/info_zip.hpp"
#include "shared/status.hpp"

namespace {

// What unzip -Z says, on its standard output, of an archive it cannot find;
// vexa passes it on as a message.
void report_not_found(std::string_view archive) {
  const std::string name(archive);
  std::fprintf(stderr, "zipinfo:  cannot find or open %s, %s.zip or %s.ZIP.\n", name.c_str(), name.c_str(),
               name.c_str());
}

}  // namespace

int list_archive(std::string_view archive) {
  const archive_argument found = find_archive(archive, archive_naming::by_name_where_safe);
  if (found.status != status::success) {
    report_not_found(archive);
    return found.status;
  }
  const std::array<std::string, 3> arguments{"-Z", "-l", found.text};
  const int unzip = run_unzip_reading(arguments, {.passed_fd = found.inherited_fd()},
                                      [](int listing) { return convert_listing(listing, stdout, stderr); });
  return unzip == unzip_status::warning ? status::success : unzip;
}
