/*
 * Looks a member up by the offset of its central header and hands it to decode_itself with no
 * password, with one read from a descriptor, or with one kept or asked for. The last way is a
 * loop, since a wrong password may show up after bytes have gone out: the output has to be emptied
 * before the next try. The status of the decoding is passed back as the result.
 */
#include "member_decoding.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "lib/retry.hpp"
#include "own_decoding.hpp"
#include "ppmd_decoding.hpp"
#include "vexa/passwords/askpass.hpp"
#include "vexa/passwords/password_keyring.hpp"
#include "vexa/passwords/secret.hpp"
#include "vexa/status.hpp"
#include "vexa/zip/zip_fields.hpp"

int decode_entry_at(int archive_fd, std::uint64_t header_at, int out) {
  const std::optional<found_entry> found = entry_at_offset(archive_fd, header_at);
  if (!found) return decoder_status::no_such_member;
  const other_methods others = libarchive_methods();
  return decode_itself(archive_fd, *found, out, nullptr, &others);
}

int decode_entry_with_given_password(int archive_fd, std::uint64_t header_at, int password_from, int out) {
  const std::optional<found_entry> found = entry_at_offset(archive_fd, header_at);
  if (!found) return decoder_status::no_such_member;
  secret password;
  if (password.empty_room() || !read_password(password_from, -1, password)) return decoder_status::wrong_password;
  const other_methods others = libarchive_methods();
  const std::string_view given = password.view();
  return decode_itself(archive_fd, *found, out, &given, &others);
}

namespace {

// Whether `out` can be written again from its start: a regular file, made
// empty. A pipe has passed on what it got.
bool start_over(int out) {
  struct stat about {};
  // Cutting the file leaves its offset where it was, so without the seek the next try would write
  // behind a run of zeros.
  return ::fstat(out, &about) == 0 && S_ISREG(about.st_mode) &&
         retry_on_eintr([&] { return ::ftruncate(out, 0); }) == 0 && ::lseek(out, 0, SEEK_SET) == 0;
}

// Asked for three times in all, after a kept password that no longer opens
// the member.
constexpr int password_attempts = 3;

}  // namespace

int decode_entry_with_password(int archive_fd, std::uint64_t header_at, std::string_view archive_name, int out) {
  const std::optional<found_entry> found = entry_at_offset(archive_fd, header_at);
  if (!found) return decoder_status::no_such_member;
  const other_methods others = libarchive_methods();
  // Nobody is asked for a password that cannot help: a plain member needs none, and for a method
  // nothing here decodes decode_itself returns unsupported_method.
  if (!(found->entry.flags & encrypted_flag) || !decodes_member(*found, &others))
    return decode_itself(archive_fd, *found, out, nullptr, &others);
  struct stat about {};
  if (::fstat(archive_fd, &about) != 0) return decoder_status::undecodable;
  const std::string identity = archive_identity(about);
  const std::optional<std::string> asker = askpass_program();
  const std::string prompt = password_prompt(archive_name);
  secret password;
  bool kept = kept_password(identity, password);
  // A kept password is tried first and does not count as asked, so up to four decodings can run:
  // the kept one and three answers.
  for (int asked = 0;;) {
    if (!kept) {
      if (!asker || asked == password_attempts || !ask_password(*asker, prompt, password))
        return decoder_status::wrong_password;
      ++asked;
    }
    const std::string_view given = password.view();
    const int status = decode_itself(archive_fd, *found, out, &given, &others);
    // An empty ZipCrypto member has one check byte to go by, which a wrong password meets once in
    // 256 times, so success there keeps nothing.
    if (status == decoder_status::decoded && proves_password(*found)) keep_password(identity, given);
    if (status != decoder_status::wrong_password) return status;
    if (kept) forget_password(identity);
    kept = false;
    if (!start_over(out)) return status;
  }
}
