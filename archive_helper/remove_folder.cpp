// vexa rmdir ARCHIVE DIR: the folder entry DIR/ taken out, when no member
// lies under it. unzip is asked, under the lock, whether one does.
#include "remove_folder.hpp"

#include <array>

#include "archive_update.hpp"
#include "info_zip.hpp"
#include "member_name.hpp"
#include "status.hpp"

namespace {

// unzip's statuses for a listing that matched nothing: no member matched
// (11), or the archive is empty (1).
constexpr int nothing_matched = 11;
constexpr int empty_archive = 1;

// 0 when no member lies under `entry`, status::folder_not_empty when one
// does, or unzip's status (status::not_started among them) when it cannot
// tell.
int check_folder_empty(const archive_update& update, const std::string& entry) {
  const unique_fd null_device = open_file("/dev/null", O_WRONLY);
  if (!null_device) return status::failure;
  // "?*" matches at least one character after the '/', across further
  // folders: anything under the entry but the entry itself.
  const std::array<std::string, 4> arguments{"-Z", "-1", archive_to_read(update), member_pattern(entry) + "?*"};
  child_process unzip = start_info_zip(info_zip_program::unzip, arguments,
                                       {.standard_output = null_device.get(), .standard_error = null_device.get()});
  const int unzip_status = status_of(unzip.wait());
  if (unzip_status == nothing_matched || unzip_status == empty_archive) return status::success;
  return unzip_status == status::success ? status::folder_not_empty : unzip_status;
}

}  // namespace

int remove_folder(std::string_view archive, std::string_view folder) {
  if (!is_folder_name(folder)) return status::usage;
  const std::string entry = folder_entry(folder);
  archive_update update;
  if (const int begun = begin_update(archive, update); begun != status::success) return begun;
  if (const int empty = check_folder_empty(update, entry); empty != status::success) return empty;
  const std::array<std::string, 3> arguments{"-d", "--", member_pattern(entry)};
  return zip_and_replace(update, arguments, nullptr);
}
