#include "list_archive.hpp"

#include <array>
#include <cstdio>
#include <string>

#include "archive_argument.hpp"
#include "listing_stream.hpp"
#include "shared/info_zip.hpp"
#include "shared/status.hpp"

int list_archive(std::string_view archive) {
  const archive_argument path = unzip_archive_argument(archive);
  const std::array<std::string, 3> arguments{"-Z", "-l", path.text};
  const int unzip = run_unzip_reading(arguments, {.passed_fd = path.fd.get()},
                                      [](int listing) { return convert_listing(listing, stdout, stderr); });
  return unzip == unzip_status::warning ? status::success : unzip;
}
