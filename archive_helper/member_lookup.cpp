// Which members a name given to a writing command reaches.
#include "member_lookup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "info_zip.hpp"
#include "status.hpp"
#include "unique_fd.hpp"

namespace {

// unzip's status when it warned, as it does for an archive without
// members, whose listing then says "Empty zipfile." in place of names.
constexpr int unzip_warning = 1;

bool read_to_end(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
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

int list_names(int archive_fd, std::string& output) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return status::failure;
  unique_fd read_end(ends[0]);
  unique_fd write_end(ends[1]);
  const unique_fd null_device = open_file("/dev/null", O_WRONLY);
  if (!null_device) return status::failure;
  // The locked inode itself, whatever its name has come to lead to.
  const std::array<std::string, 3> arguments{"-Z", "-1", "/dev/fd/" + std::to_string(archive_fd)};
  child_process unzip = start_unzip(
      arguments, {.standard_output = write_end.get(), .standard_error = null_device.get(), .passed_fd = archive_fd});
  write_end.reset();
  if (!unzip.started()) return status::failure;
  const bool read_whole = read_to_end(read_end.get(), output);
  read_end.reset();
  const child_outcome outcome = unzip.wait();
  if (outcome.how == child_outcome::end::not_started || !read_whole) return status::failure;
  return status_of(outcome);
}

bool is_under(std::string_view name, std::string_view entry) {
  return name.size() > entry.size() && name.starts_with(entry);
}

}  // namespace

int read_listed_names(int archive_fd, member_table& table) {
  std::string output;
  const int unzip_status = list_names(archive_fd, output);
  if (unzip_status == unzip_warning && output == "Empty zipfile.\n") return status::success;
  // A warning's words would be lines that name no member: the count of
  // libzip's members tells them apart.
  if (unzip_status != status::success && unzip_status != unzip_warning) return unzip_status;
  table.listed = split_lines(output);
  return status::success;
}

bool read_stored_names(zip_t* zip, member_table& table) {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0 || table.listed.size() != static_cast<std::size_t>(count)) return false;
  table.stored.reserve(table.listed.size());
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    const char* name = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
    if (name == nullptr) return false;
    table.stored.emplace_back(name);
  }
  return true;
}

std::vector<zip_uint64_t> members_named(const member_table& table, std::string_view name) {
  std::vector<zip_uint64_t> found;
  for (const auto* names : {&table.listed, &table.stored}) {
    for (std::size_t index = 0; index < names->size(); ++index) {
      if ((*names)[index] == name) found.push_back(index);
    }
    if (!found.empty()) break;
  }
  return found;
}

bool has_members_under(const member_table& table, std::string_view entry) {
  for (std::size_t index = 0; index < table.listed.size(); ++index) {
    if (is_under(table.listed[index], entry) || is_under(table.stored[index], entry)) return true;
  }
  return false;
}
