#include "unzip_names.hpp"

#include <fcntl.h>

#include <array>
#include <string_view>

#include "info_zip.hpp"
#include "lib/pipe_reading.hpp"
#include "lib/unique_fd.hpp"
#include "vexa/status.hpp"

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
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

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
  if (unzip != unzip_status::warning || output != "Empty zipfile.\n") names = split_lines(output);
  return unzip;
}
