#include "member_decoding.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/file_facts.hpp"
#include "lib/positioned_io.hpp"
#include "lib/retry.hpp"
#include "own_decoding.hpp"
#include "vexa/passwords/askpass.hpp"
#include "vexa/passwords/password_keyring.hpp"
#include "vexa/passwords/secret.hpp"
#include "vexa/status.hpp"
#include "vexa/zip/zip_fields.hpp"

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

int write_status(int error) { return is_disk_full(error) ? decoder_status::disk_full : decoder_status::write_failed; }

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

}  // namespace

int decode_member(int archive_fd, std::string_view name, std::string_view alias, int out) {
  // The first entry stored under the name is the member, as it is to unzip.
  if (const auto found = find_entry(archive_fd, name); found && decodes_itself(found->entry.method))
    return decode_itself(archive_fd, *found, out);
  const auto reader = open_reader(archive_fd);
  if (!reader) return decoder_status::undecodable;
  archive_entry* entry = nullptr;
  for (;;) {
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) return decoder_status::no_such_member;
    if (next < ARCHIVE_WARN) return decoder_status::undecodable;
    const char* stored = archive_entry_pathname(entry);
    if (stored != nullptr && (name == stored || (!alias.empty() && alias == stored))) break;
  }
  if (archive_entry_is_encrypted(entry)) return decoder_status::undecodable;
  return copy_data(reader.get(), out);
}

int decode_entry_at(int archive_fd, std::uint64_t header_at, int out) {
  const std::optional<found_entry> found = entry_at(archive_fd, header_at);
  if (!found) return decoder_status::no_such_member;
  if (!decodes_itself(found->entry.method)) return decoder_status::undecodable;
  return decode_itself(archive_fd, *found, out);
}

namespace {

// Whether `out` can be written again from its start: a regular file, made
// empty. A pipe has passed on what it got.
bool start_over(int out) {
  struct stat about {};
  return ::fstat(out, &about) == 0 && S_ISREG(about.st_mode) &&
         retry_on_eintr([&] { return ::ftruncate(out, 0); }) == 0 && ::lseek(out, 0, SEEK_SET) == 0;
}

// Asked for three times in all, after a kept password that no longer opens
// the member.
constexpr int password_attempts = 3;

}  // namespace

int decode_entry_with_password(int archive_fd, std::uint64_t header_at, std::string_view archive_name, int out) {
  const std::optional<found_entry> found = entry_at(archive_fd, header_at);
  if (!found) return decoder_status::no_such_member;
  if (!(found->entry.flags & encrypted_flag) || !decodes_itself(found->entry.method))
    return decode_entry_at(archive_fd, header_at, out);
  struct stat about {};
  if (::fstat(archive_fd, &about) != 0) return decoder_status::undecodable;
  const std::string identity = archive_identity(about);
  const std::optional<std::string> asker = askpass_program();
  const std::string prompt = password_prompt(archive_name);
  secret password;
  bool kept = kept_password(identity, password);
  for (int asked = 0;;) {
    if (!kept) {
      if (!asker || asked == password_attempts || !ask_password(*asker, prompt, password))
        return decoder_status::wrong_password;
      ++asked;
    }
    const std::string_view given = password.view();
    const int status = decode_itself(archive_fd, *found, out, &given);
    if (status == decoder_status::decoded) keep_password(identity, given);
    if (status != decoder_status::wrong_password) return status;
    if (kept) forget_password(identity);
    kept = false;
    if (!start_over(out)) return status;
  }
}
