/*
 * Decodes one member, picked by name, onto a descriptor. The central directory is walked first,
 * and a member of the zstd method goes to libzstd; whatever that step declines is looked up afresh
 * by libarchive, whose entries are scanned until one bears the name or the alias. Output is
 * written as it is decoded, so a failing status can follow bytes already written.
 */
#include "member_decoding.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/central_directory.hpp"
#include "shared/decoder_status.hpp"
#include "shared/positioned_io.hpp"
#include "zstd_decoding.hpp"

namespace {

struct archive_closer {
  void operator()(archive* reader) const noexcept { archive_read_free(reader); }
};

// The zip reader that works from the central directory, as unzip does.
std::unique_ptr<archive, archive_closer> open_reader(int archive_fd) {
  std::unique_ptr<archive, archive_closer> reader(archive_read_new());
  if (!reader || archive_read_support_format_zip_seekable(reader.get()) != ARCHIVE_OK ||
      archive_read_open_fd(reader.get(), archive_fd, 1 << 16) != ARCHIVE_OK)
    return nullptr;
  return reader;
}

int write_status(int error) {
  return error == ENOSPC || error == EDQUOT ? decoder_status::disk_full : decoder_status::write_failed;
}

// The entry's data to its end: libarchive compares the CRC there and fails
// the last read when it does not match.
int copy_data(archive* reader, int out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const la_ssize_t got = archive_read_data(reader, buffer.data(), buffer.size());
    if (got < 0) return decoder_status::undecodable;
    if (got == 0) return decoder_status::decoded;
    if (!write_all(out, buffer.data(), static_cast<std::size_t>(got))) return write_status(errno);
  }
}

// A zstd member is libzstd's; the first entry stored under the name is the
// member, as it is to unzip.
bool decode_if_zstd(int archive_fd, std::string_view name, int out, int& status) {
  struct stat about {};
  if (::fstat(archive_fd, &about) != 0) return false;
  std::optional<directory_entry> first;
  std::string first_name;
  const auto extent =
      walk_central_directory(archive_fd, static_cast<std::uint64_t>(about.st_size), [&](const directory_entry& entry) {
        if (first || entry.name != name) return;
        first = entry;
        first_name = entry.name;
      });
  // False means declined, not failed: the status stays untouched and libarchive gets its try. A
  // zstd entry behind an earlier one of the same name is declined too.
  if (!extent || !first || first->method != zstd_method) return false;
  // The name is taken from the copy made during the walk and the other fields are emptied, so that
  // nothing passed on leans on the walk's memory.
  first->name = first_name;
  first->record = first->extra = first->comment = {};
  status = decode_zstd_member(archive_fd, *first, extent->uncounted, out);
  return true;
}

}  // namespace

int decode_member(int archive_fd, std::string_view name, std::string_view alias, int out) {
  if (int status = 0; decode_if_zstd(archive_fd, name, out, status)) return status;
  const auto reader = open_reader(archive_fd);
  if (!reader) return decoder_status::undecodable;
  archive_entry* entry = nullptr;
  for (;;) {
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) return decoder_status::no_such_member;
    // A header read with a warning is still usable; ARCHIVE_FAILED and ARCHIVE_FATAL are lower and
    // end the search.
    if (next < ARCHIVE_WARN) return decoder_status::undecodable;
    const char* stored = archive_entry_pathname(entry);
    // An entry whose name cannot be had is passed over. An empty alias means none, and must not
    // match an empty stored name.
    if (stored != nullptr && (name == stored || (!alias.empty() && alias == stored))) break;
  }
  if (archive_entry_is_encrypted(entry)) return decoder_status::undecodable;
  return copy_data(reader.get(), out);
}
