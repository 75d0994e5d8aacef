#include "unzip_extraction.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "lib/positioned_io.hpp"
#include "lib/retry.hpp"
#include "vexa/status.hpp"
#include "vexa/unzip/info_zip.hpp"

namespace {

std::optional<name_holders> holders_of(const archive_argument& archive, const unzip_target& target) {
  if (target.holders) return target.holders;
  if (target.look_up) return target.look_up();
  if (!archive.fd) return std::nullopt;
  return members_stored_as(archive.fd.get(), static_cast<std::uint64_t>(archive.about.st_size), target.name);
}

bool handed_over(const unzip_target& target, const std::optional<name_holders>& holders) {
  return target.hand_over && holders && holders->count > 0 && target.hand_over(*holders);
}

// An encrypted member would make unzip open the controlling terminal and ask
// for a password, and a file manager's vexa would wait there for good. With
// an empty password given, unzip tries it, skips the member and ends with
// 82, never asking.
std::array<std::string, 5> extraction_arguments(const archive_argument& archive, std::string_view member) {
  return {"-P", "", "-p", archive.text, unzip_pattern(member)};
}

// unzip writes straight into DEST; the central directory is asked how many
// members hold the name while it does, so that the question costs no time
// of the caller's.
extraction extract_into_file(const copyout_request& request, const unzip_target& target) {
  const archive_argument& archive = request.archive;
  child_process unzip =
      start_unzip(extraction_arguments(archive, target.name), {.standard_output = request.dest.fd.get(),
                                                               .standard_error = request.null_device.get(),
                                                               .passed_fd = archive.inherited_fd()});
  extraction done;
  if (unzip.started()) done.holders = holders_of(archive, target);
  if (unzip.started() && handed_over(target, done.holders)) {
    unzip.stop();
    (void)unzip.wait();
    done.handed_over = empty_for_next_writer(request.dest.fd.get());
    done.status = done.handed_over ? status::success : status::failure;
    return done;
  }
  done.status = status_of(unzip.wait());
  return done;
}

// Passes at most `limit` bytes of what reaches `from` on to `dest`, and
// reads the rest to its end. A write that fails ends the reading: unzip
// then finds its pipe closed and ends.
bool relay(int from, int dest, std::uint64_t limit, extraction& done) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = retry_on_eintr([&] { return ::read(from, buffer.data(), buffer.size()); });
    if (got < 0) return false;
    if (got == 0) return true;
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(got), limit - done.relayed));
    if (wanted > 0 && !write_all(dest, buffer.data(), wanted)) {
      done.write_error = errno;
      return true;
    }
    done.relayed += wanted;
  }
}

extraction extract_through_vexa(const copyout_request& request, const unzip_target& target) {
  const archive_argument& archive = request.archive;
  extraction done;
  const auto pass_on = [&](int from) {
    done.holders = holders_of(archive, target);
    // Nothing has reached DEST: unzip finds its pipe closed, and ends.
    if ((done.handed_over = handed_over(target, done.holders))) return true;
    const bool known = done.holders && done.holders->count > 0;
    return relay(from, request.dest.fd.get(), known ? done.holders->first.size : UINT64_MAX, done);
  };
  done.status =
      run_unzip_reading(extraction_arguments(archive, target.name),
                        {.standard_error = request.null_device.get(), .passed_fd = archive.inherited_fd()}, pass_on);
  if (done.handed_over && done.status != status::failure) done.status = status::success;
  return done;
}

}  // namespace

extraction extract_by_unzip(const copyout_request& request, const unzip_target& target) {
  if (request.dest.regular()) return extract_into_file(request, target);
  return extract_through_vexa(request, target);
}
