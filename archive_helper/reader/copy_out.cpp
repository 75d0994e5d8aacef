#include "copy_out.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <optional>

#include "archive_argument.hpp"
#include "shared/caret_notation.hpp"
#include "shared/central_directory.hpp"
#include "shared/info_zip.hpp"
#include "shared/retry.hpp"
#include "shared/status.hpp"
#include "shared/unique_fd.hpp"

namespace {

// The archive as this copyout reads it: opened once, so that unzip and the
// check of what it wrote see the same file even if a writer replaces it
// meanwhile. One that cannot be opened goes to unzip by its name, for
// unzip to report.
struct archive_file {
  unique_fd fd;
  struct stat about {};
  archive_argument argument;
};

archive_file open_archive_for_reading(std::string_view archive) {
  archive_file file;
  file.fd = open_file(std::string(archive).c_str(), O_RDONLY | O_NONBLOCK);
  if (!file.fd || ::fstat(file.fd.get(), &file.about) != 0 || !S_ISREG(file.about.st_mode)) {
    file.fd.reset();
    file.argument = unzip_archive_argument(archive);
    return file;
  }
  file.argument.text = descriptor_path(file.fd.get());
  return file;
}

// An encrypted member would make unzip open the controlling terminal and ask
// for a password, and a file manager's vexa would wait there for good. With
// an empty password given, unzip tries it, skips the member and ends with
// 82, never asking.
child_process start_extraction(const archive_file& archive, std::string_view member, int dest, int null_device) {
  const std::array<std::string, 5> arguments{"-P", "", "-p", archive.argument.text, unzip_pattern(member)};
  const int passed = archive.fd ? archive.fd.get() : archive.argument.fd.get();
  return start_unzip(arguments, {.standard_output = dest, .standard_error = null_device, .passed_fd = passed});
}

struct extraction {
  int status;
  std::optional<name_holders> holders;  // of the name extracted
};

// The central directory is asked how many members hold the name while
// unzip extracts, so that the question costs no time of the caller's.
extraction extract(const archive_file& archive, std::string_view member, int dest, int null_device) {
  child_process unzip = start_extraction(archive, member, dest, null_device);
  extraction done{};
  if (unzip.started() && archive.fd)
    done.holders = members_stored_as(archive.fd.get(), static_cast<std::uint64_t>(archive.about.st_size), member);
  done.status = status_of(unzip.wait());
  return done;
}

bool truncate_to(int fd, std::uint64_t size) {
  return retry_on_eintr([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) == 0;
}

std::optional<std::uint64_t> size_of(int fd) {
  struct stat about {};
  if (::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(about.st_size);
}

// What unzip's status and DEST come to once the central directory has
// been asked how many members hold the name. unzip writes every member that
// matches, one after another in the directory's order: DEST keeps the
// first one's bytes alone, as the first of the listed lines shows it. A
// warning is success when DEST holds the whole member, and only one holds
// the name. Names that unzip matches only as it translates them are taken
// as unzip reports them.
int settle(const extraction& done, int dest) {
  const int unzip_status = done.status;
  const std::optional<name_holders>& holders = done.holders;
  if (unzip_status != status::success && unzip_status != unzip_status::warning) return unzip_status;
  if (!holders || holders->count == 0) return unzip_status;
  const std::optional<std::uint64_t> written = size_of(dest);
  if (holders->count > 1) {
    if (!written || *written < holders->first_size || !truncate_to(dest, holders->first_size)) return status::failure;
    // After a warning the first bytes need not be the first member's: it
    // may be the one that unzip skipped.
    return unzip_status;
  }
  if (unzip_status == unzip_status::warning && written && *written == holders->first_size) return status::success;
  return unzip_status;
}

}  // namespace

// A listed name may be in unzip's caret notation (caret_name.hpp); it is
// taken as it stands first, so that a member literally named "a^Ib" is
// found, and decoded only when no member has it. unzip wrote nothing when
// it matched no member. Whenever the status is not 0, DEST is left empty:
// unzip may have written part of a member, or garbage where ZipCrypto's
// one-byte check let a wrong password through.
int copy_out(std::string_view archive, std::string_view member, std::string_view destination) {
  const unique_fd dest = open_file(std::string(destination).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!dest) return status::failure;
  const unique_fd null_device = open_file("/dev/null", O_WRONLY);
  if (!null_device) return status::failure;

  const archive_file file = open_archive_for_reading(archive);
  extraction done = extract(file, member, dest.get(), null_device.get());
  if (done.status == unzip_status::no_member_matched) {
    if (const std::optional<std::string> decoded = caret_decoded(member))
      done = extract(file, *decoded, dest.get(), null_device.get());
  }
  const int result = settle(done, dest.get());
  if (result != status::success) truncate_to(dest.get(), 0);
  return result;
}
