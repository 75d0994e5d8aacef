// vexa copyout ARCHIVE MEMBER DEST: one member's bytes, as unzip writes
// them, into DEST.
#include "copy_out.hpp"

#include <fcntl.h>

#include <array>

#include "archive_argument.hpp"
#include "caret_name.hpp"
#include "info_zip.hpp"
#include "member_name.hpp"
#include "status.hpp"
#include "unique_fd.hpp"

namespace {

// unzip's status when no member matched the name it was given.
constexpr int no_member_matched = 11;

// An encrypted member would make unzip open the controlling terminal and ask
// for a password, and a file manager's vexa would wait there for good. With
// an empty password given, unzip tries it, skips the member and ends with
// 82, never asking.
int extract(const archive_argument& path, std::string_view member, int dest, int null_device) {
  const std::array<std::string, 5> arguments{"-P", "", "-p", path.text, member_pattern(member)};
  child_process unzip =
      start_unzip(arguments, {.standard_output = dest, .standard_error = null_device, .passed_fd = path.fd.get()});
  return status_of(unzip.wait());
}

}  // namespace

// A listed name may be in unzip's caret notation (caret_name.hpp); it is
// taken as it stands first, so that a member literally named "a^Ib" is
// found, and decoded only when no member has it. unzip wrote nothing when
// it matched no member, so DEST holds one member's bytes or nothing.
int copy_out(std::string_view archive, std::string_view member, std::string_view destination) {
  const unique_fd dest = open_file(std::string(destination).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!dest) return status::failure;
  const unique_fd null_device = open_file("/dev/null", O_WRONLY);
  if (!null_device) return status::failure;

  const archive_argument path = unzip_archive_argument(archive);
  const int status = extract(path, member, dest.get(), null_device.get());
  if (status != no_member_matched) return status;
  const std::optional<std::string> decoded = caret_decoded(member);
  if (!decoded) return status;
  return extract(path, *decoded, dest.get(), null_device.get());
}
