// Which members a name given to a writing command reaches.
#include "member_lookup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "info_zip.hpp"
#include "pipe_reading.hpp"
#include "status.hpp"
#include "unique_fd.hpp"

namespace {

// unzip's status when it warned, as it does for an archive without
// members, whose listing then says "Empty zipfile." in place of names.
constexpr int unzip_warning = 1;

// Appends to text rather than replacing it, so on a failed read text still holds the part that
// came before; the caller must go by the result.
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
    // Without a last newline, end is npos and substr takes the rest. Empty lines are kept, since
    // lines are matched to members by position: "a\n\nb\n" gives "a", "" and "b", with no fourth
    // line after the final newline.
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
  widen_pipe(read_end.get());
  const unique_fd null_device = open_file("/dev/null", O_WRONLY);
  if (!null_device) return status::failure;
  // The locked inode itself, whatever its name has come to lead to.
  const std::array<std::string, 3> arguments{"-Z", "-1", "/dev/fd/" + std::to_string(archive_fd)};
  child_process unzip = start_unzip(
      arguments, {.standard_output = write_end.get(), .standard_error = null_device.get(), .passed_fd = archive_fd});
  // While this process held a write end, read_to_end would wait for an end of file that never
  // comes.
  write_end.reset();
  if (!unzip.started()) return status::failure;
  const bool read_whole = read_to_end(read_end.get(), output);
  // Closed before the wait: after a failed read, an unzip still writing gets a broken pipe instead
  // of blocking on a full one, which would hang wait().
  read_end.reset();
  const child_outcome outcome = unzip.wait();
  if (outcome.how == child_outcome::end::not_started || !read_whole) return status::failure;
  return status_of(outcome);
}

bool is_under(std::string_view name, std::string_view entry) {
  return name.size() > entry.size() && name.starts_with(entry);
}

}  // namespace

bool read_stored_names(zip_t* zip, member_table& table) {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  if (count < 0) return false;
  table.stored.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    // Raw, so that libzip converts nothing and needs_listed_names judges the stored bytes
    // themselves. A null name ends the loop with the table partly filled.
    const char* name = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
    if (name == nullptr) return false;
    table.stored.emplace_back(name);
  }
  return true;
}

bool needs_listed_names(const member_table& table) {
  for (const std::string& name : table.stored) {
    for (const char c : name) {
      // A byte from 0x80 up is caught whether char is signed (negative, so below 0x20) or unsigned
      // (above 0x7e).
      if (c < 0x20 || c > 0x7e) return true;
    }
  }
  return false;
}

int read_listed_names(int archive_fd, member_table& table) {
  std::string output;
  const int unzip_status = list_names(archive_fd, output);
  if (unzip_status != status::success && unzip_status != unzip_warning) return unzip_status;
  // A warning's words would be lines that name no member: the count of
  // libzip's members tells them apart.
  std::vector<std::string> listed;
  if (unzip_status != unzip_warning || output != "Empty zipfile.\n") listed = split_lines(output);
  // The lookups use one index for both lists, so unequal lengths would pair names with the wrong
  // members or read past an end. table.listed is set only after this check.
  if (listed.size() != table.stored.size()) return status::failure;
  table.listed = std::move(listed);
  return status::success;
}

const std::vector<std::string>& names_as_listed(const member_table& table) {
  return table.listed ? *table.listed : table.stored;
}

std::vector<zip_uint64_t> members_named(const member_table& table, std::string_view name) {
  std::vector<zip_uint64_t> found;
  // The stored names are tried only when no listed name matches. A member stored as "a", byte
  // 0x01, "b" and listed as "a^Ab" is found by either spelling. Members sharing a name are all
  // returned, in ascending index order.
  for (const auto* names : {&names_as_listed(table), &table.stored}) {
    for (std::size_t index = 0; index < names->size(); ++index) {
      if ((*names)[index] == name) found.push_back(index);
    }
    if (!found.empty()) break;
  }
  return found;
}

bool has_members_under(const member_table& table, std::string_view entry) {
  const std::vector<std::string>& listed = names_as_listed(table);
  for (std::size_t index = 0; index < listed.size(); ++index) {
    if (is_under(listed[index], entry) || is_under(table.stored[index], entry)) return true;
  }
  return false;
}

namespace {

// Here path has no trailing '/', and folder tells which kind is wanted. For the file "a/b",
// members "a/b/" and "a/b/c" clash, but "a/bc" does not, as the character after the prefix must be
// '/'. For the folder, the member "a/b" clashes. For both, a file member "a" does, while a folder
// entry "a/" does not. The size tests come first to keep the indexing in range.
bool clashes(std::string_view member, std::string_view path, bool folder) {
  const bool under_path = member.size() > path.size() && member.starts_with(path) && member[path.size()] == '/';
  if (!folder && under_path) return true;
  if (folder && member == path) return true;
  return !member.ends_with('/') && path.size() > member.size() && path.starts_with(member) &&
         path[member.size()] == '/';
}

}  // namespace

bool makes_file_and_folder(const member_table& table, std::string_view name) {
  const bool folder = name.ends_with('/');
  const std::string_view path = folder ? name.substr(0, name.size() - 1) : name;
  const std::vector<std::string>& listed = names_as_listed(table);
  for (std::size_t index = 0; index < listed.size(); ++index) {
    if (clashes(listed[index], path, folder) || clashes(table.stored[index], path, folder)) return true;
  }
  return false;
}
