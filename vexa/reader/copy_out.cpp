#include "copy_out.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "archive_argument.hpp"
#include "decoder_handoff.hpp"
#include "lib/file_facts.hpp"
#include "lib/interruption.hpp"
#include "lib/positioned_io.hpp"
#include "lib/retry.hpp"
#include "lib/unique_fd.hpp"
#include "member_choice.hpp"
#include "name_scan.hpp"
#include "reading_guard.hpp"
#include "vexa/names/caret_notation.hpp"
#include "vexa/names/member_table.hpp"
#include "vexa/passwords/askpass.hpp"
#include "vexa/status.hpp"
#include "vexa/unzip/info_zip.hpp"
#include "vexa/zip/central_directory.hpp"

namespace {

struct destination {
  unique_fd fd;
  struct stat about {};
  // A regular DEST is unzip's own standard output, and its size says what
  // unzip wrote; anything else (a pipe, a FIFO, a device) has no size to
  // ask, so unzip's output passes through vexa, which counts it and sees
  // the writes that fail.
  bool regular() const noexcept { return S_ISREG(about.st_mode); }
};

// Opened without truncating it, so that a DEST that is the archive is left
// whole. A FIFO's open waits for a reader; an interruption ends that wait.
std::optional<destination> open_destination(std::string_view path) {
  const std::string name(path);
  destination dest;
  dest.fd =
      unique_fd(retry_unless_interrupted([&] { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666); }));
  if (!dest.fd || ::fstat(dest.fd.get(), &dest.about) != 0) return std::nullopt;
  return dest;
}

bool truncate_to(int fd, std::uint64_t size) {
  return retry_on_eintr([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) == 0;
}

// DEST emptied for a writer that comes after unzip: unzip's writes moved
// the offset that DEST's descriptor shares with every child, and a write
// from there would leave a hole of zeros before the member's bytes.
bool empty_for_next_writer(int fd) { return truncate_to(fd, 0) && ::lseek(fd, 0, SEEK_SET) == 0; }

// What an extraction came to.
struct extraction {
  int status = status::success;
  std::optional<name_holders> holders;  // of the name extracted
  std::uint64_t relayed = 0;            // the bytes passed on to a DEST that is no regular file
  int write_error = 0;                  // why passing them on failed
};

// What copyout asks unzip for: a name, and what the central directory says
// of the members that unzip matches by it, where vexa has read that
// already; otherwise `look_up` reads it, while unzip extracts.
struct extraction_request {
  std::string name;
  std::optional<name_holders> holders;
  std::function<std::optional<name_holders>()> look_up;
};

std::optional<name_holders> holders_of(const archive_argument& archive, const extraction_request& request) {
  if (request.holders) return request.holders;
  if (request.look_up) return request.look_up();
  if (!archive.fd) return std::nullopt;
  return members_stored_as(archive.fd.get(), static_cast<std::uint64_t>(archive.about.st_size), request.name);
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
extraction extract_into_file(const archive_argument& archive, const extraction_request& member, int dest,
                             int null_device) {
  child_process unzip =
      start_unzip(extraction_arguments(archive, member.name),
                  {.standard_output = dest, .standard_error = null_device, .passed_fd = archive.inherited_fd()});
  extraction done;
  if (unzip.started()) done.holders = holders_of(archive, member);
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

extraction extract_through_vexa(const archive_argument& archive, const extraction_request& member, int dest,
                                int null_device) {
  extraction done;
  done.status = run_unzip_reading(extraction_arguments(archive, member.name),
                                  {.standard_error = null_device, .passed_fd = archive.inherited_fd()}, [&](int from) {
                                    done.holders = holders_of(archive, member);
                                    const bool known = done.holders && done.holders->count > 0;
                                    return relay(from, dest, known ? done.holders->first_size : UINT64_MAX, done);
                                  });
  return done;
}

extraction extract(const archive_argument& archive, const extraction_request& member, const destination& dest,
                   int null_device) {
  if (dest.regular()) return extract_into_file(archive, member, dest.fd.get(), null_device);
  return extract_through_vexa(archive, member, dest.fd.get(), null_device);
}

// The methods the decoder reads, under AES too. One of them that it cannot
// decode is damaged, as a deflated member whose CRC fails is to unzip.
bool decoder_reads(std::uint16_t method) { return decodes_by_entry(method) || method == 99; }

int status_of_decoder(const child_outcome& outcome, std::uint16_t method) {
  if (outcome.how != child_outcome::end::exited) return status_of(outcome);
  switch (outcome.code) {
    case decoder_status::decoded:
      return status::success;
    case decoder_status::disk_full:
      return unzip_status::disk_full;
    case decoder_status::write_failed:
      return status::failure;
    case decoder_status::undecodable:
      return decoder_reads(method) ? unzip_status::damaged : unzip_status::unsupported;
    case decoder_status::wrong_password:
      return unzip_status::bad_password;
    case decoder_status::unsupported_method:
      return unzip_status::unsupported;
    default:
      return unzip_status::unsupported;
  }
}

// unzip 6.0 lacks LZMA, PPMd, xz and zstd, and says 81 of such a member; the
// decoder reads it by its entry, checks its size and CRC, and writes it
// straight into DEST, seeing its own writes fail. An empty member needs no
// decoding. An encrypted member stays unzip's to refuse.
//
// Where several members hold the name, unzip's 81 may be of a later one:
// a first that unzip decodes (stored, shrunk, reduced, imploded, deflated,
// Deflate64, bzip2) it wrote itself. One it skipped may have let a later
// one's bytes into a DEST that is no file, which cannot be taken back.
bool unzip_decodes(std::uint16_t method) { return method <= 9 || method == 12; }

extraction decode_instead(const archive_argument& archive, const destination& dest, extraction done) {
  if (!done.holders || done.holders->count == 0 || done.holders->first_encrypted) return done;
  if (done.holders->count > 1 && unzip_decodes(done.holders->first_method)) {
    done.status = status::success;
    return done;
  }
  if (!dest.regular() && done.relayed > 0) {
    done.status = status::failure;
    return done;
  }
  if (dest.regular() && !empty_for_next_writer(dest.fd.get())) return done;
  if (done.holders->first_size == 0) {
    if (done.holders->first_crc == 0) done.status = status::success;
    return done;
  }
  child_process decoder = start_entry_decoder(archive.text, done.holders->first_header_at,
                                              {.standard_output = dest.fd.get(), .passed_fd = archive.inherited_fd()});
  done.status = status_of_decoder(decoder.wait(), done.holders->first_method);
  // What the decoder wrote it wrote whole, as its status says; a DEST
  // that is no file has no size to say so.
  if (done.status == status::success && !dest.regular()) done.relayed = done.holders->first_size;
  return done;
}

extraction decode_entry(const archive_argument& archive, std::uint64_t header_at, const name_holders& member,
                        const destination& dest) {
  extraction done;
  done.holders = member;
  child_process decoder = start_entry_decoder(archive.text, header_at,
                                              {.standard_output = dest.fd.get(), .passed_fd = archive.inherited_fd()});
  done.status = status_of_decoder(decoder.wait(), member.first_method);
  if (done.status == status::success && !dest.regular()) done.relayed = member.first_size;
  return done;
}

// Whether several members hold the name and the decoder reads the first
// by its entry: unzip writes them all, one after another, and where it
// warns besides (bytes before the archive), its bytes may be any of them.
bool first_of_several(const std::optional<name_holders>& holders) {
  return holders && holders->count > 1 && !holders->first_encrypted && decodes_by_entry(holders->first_method);
}

// The first of several, decoded in place of what unzip wrote.
extraction decode_first_instead(const archive_argument& archive, const destination& dest, extraction done) {
  if (!empty_for_next_writer(dest.fd.get())) return done;
  return decode_entry(archive, done.holders->first_header_at, *done.holders, dest);
}

// An encrypted member goes to the decoder, which asks for its password and
// decrypts it, never to unzip, which would take the password on its command
// line. What unzip wrote of it under the empty password goes first.
extraction decrypt_instead(const archive_argument& archive, std::string_view archive_name, const destination& dest,
                           extraction done) {
  const name_holders member = *done.holders;
  if (!dest.regular() && done.relayed > 0) return done;
  if (dest.regular() && !empty_for_next_writer(dest.fd.get())) return done;
  done.relayed = 0;
  done.write_error = 0;
  child_process decoder =
      start_password_decoder(archive.text, archive_name, member.first_header_at,
                             {.standard_output = dest.fd.get(), .passed_fd = archive.inherited_fd()});
  done.status = status_of_decoder(decoder.wait(), member.first_method);
  if (done.status == status::success && !dest.regular()) done.relayed = member.first_size;
  return done;
}

// unzip -p does not look at its writes: it ends with 0 into a full disk.
// A DEST shorter than the member was cut short by a write that failed; the
// same write, tried again, says why.
int short_file_status(int dest, std::uint64_t written) {
  const char byte = 0;
  const ssize_t wrote = retry_on_eintr([&] { return ::pwrite(dest, &byte, 1, static_cast<off_t>(written)); });
  return wrote < 0 && is_disk_full(errno) ? unzip_status::disk_full : status::failure;
}

std::uint64_t written_size(const extraction& done, const destination& dest) {
  if (!dest.regular()) return done.relayed;
  struct stat about {};
  if (::fstat(dest.fd.get(), &about) != 0) return 0;
  return static_cast<std::uint64_t>(about.st_size);
}

// What unzip's status and DEST come to once the central directory has
// been asked how many members hold the name. unzip writes every member that
// matches, one after another in the directory's order: DEST keeps the
// first one's bytes alone, as the first of the listed lines shows it. 0 or
// a warning is success only when DEST holds the whole member; a warning
// where several hold the name stays one, since the bytes may then be the
// second's where unzip skipped the first. Names that unzip matches only as
// it translates them are found in no directory entry, and taken as unzip
// reports them.
int settle(const extraction& done, const destination& dest) {
  // A write that failed closed unzip's pipe, and unzip's status is then
  // the signal that gave it.
  if (done.write_error != 0) return is_disk_full(done.write_error) ? unzip_status::disk_full : status::failure;
  if (!unzip_status::did_the_work(done.status)) return done.status;
  if (!done.holders || done.holders->count == 0) return done.status;
  const std::uint64_t wanted = done.holders->first_size;
  const std::uint64_t written = written_size(done, dest);
  if (written < wanted) return dest.regular() ? short_file_status(dest.fd.get(), written) : status::failure;
  // More than the member: unzip wrote another one after it, as for a name
  // that several hold, or for one whose shown name unzip misreads (it
  // takes an empty name for the name before it).
  if (written > wanted || done.holders->count > 1) {
    if (dest.regular() && !truncate_to(dest.fd.get(), wanted)) return status::failure;
    return done.status;
  }
  return status::success;
}

// The member chosen by unzip's own names (member_choice.hpp). A listed
// name of vexa's own is the member's that choose_member finds, and unzip
// is given its own name for it; a member that unzip cannot tell from one
// before it is read by its entry instead. Any other shown name may be in
// unzip's caret notation (caret_notation.hpp); it is taken as it stands
// first, so that a member literally named "a^Ib" is found, and decoded
// only when no member has it.
extraction by_unzip_names(const archive_argument& found, std::string_view member, const destination& dest,
                          int null_device, const name_reading& reading) {
  member_choice choice = choose_member(found, member, reading);
  if (const std::optional<chosen_member>& chosen = choice.chosen; chosen && !chosen->reachable) {
    if (chosen->itself.first_encrypted || !decodes_by_entry(chosen->itself.first_method)) {
      extraction refused;
      refused.status = chosen->itself.first_encrypted ? unzip_status::bad_password : status::failure;
      refused.holders = chosen->itself;
      return refused;
    }
    return decode_entry(found, chosen->header_at, chosen->itself, dest);
  } else if (chosen) {
    // What unzip passes on to a DEST that is no file cannot be taken back.
    if (!dest.regular() && first_of_several(chosen->holders))
      return decode_entry(found, chosen->holders.first_header_at, chosen->holders, dest);
    return extract(found, {.name = chosen->unzip_name, .holders = chosen->holders, .look_up = {}}, dest, null_device);
  }
  extraction done =
      extract(found, {.name = std::string(member), .holders = choice.stored, .look_up = {}}, dest, null_device);
  if (done.status != unzip_status::no_member_matched) return done;
  if (std::optional<std::string> decoded = caret_decoded(member)) {
    done = extract(found, {.name = std::move(*decoded), .holders = std::nullopt, .look_up = {}}, dest, null_device);
  }
  return done;
}

// The member taken after one pass over the directory, as most are; nullopt
// where that pass leaves uncertain which member the name stands for. A
// name of printable ASCII goes to unzip as it stands, and the pass runs
// while unzip extracts into a regular DEST; a name of vexa's own is read by
// the member's entry, for unzip knows it only by a rendering of its own.
std::optional<extraction> by_one_pass(const archive_argument& found, std::string_view member, const destination& dest,
                                      int null_device, const name_reading& reading) {
  std::optional<name_scan> scan;
  const auto look_up = [&]() -> std::optional<name_holders> {
    scan = scan_for_name(found, member, reading);
    if (!scan) return std::nullopt;
    return scan->stored;
  };
  if (!is_printable_ascii(member)) {
    look_up();
    if (!scan || scan->uncertain || !scan->listed) return std::nullopt;
    const listed_entry& listed = *scan->listed;
    if (listed.itself.first_encrypted && askpass_program()) {
      extraction encrypted;
      encrypted.status = unzip_status::bad_password;
      encrypted.holders = listed.itself;
      return encrypted;
    }
    if (listed.itself.first_encrypted || !decodes_by_entry(listed.itself.first_method)) return std::nullopt;
    return decode_entry(found, listed.header_at, listed.itself, dest);
  }
  extraction_request request{.name = std::string(member), .holders = std::nullopt, .look_up = look_up};
  // What unzip passes on to a DEST that is no file cannot be taken back.
  if (!dest.regular()) {
    request.holders = look_up();
    if (scan && scan->uncertain) return std::nullopt;
    if (first_of_several(request.holders))
      return decode_entry(found, request.holders->first_header_at, *request.holders, dest);
  }
  extraction done = extract(found, request, dest, null_device);
  if (scan && scan->uncertain) return std::nullopt;
  if (done.status == unzip_status::no_member_matched) {
    if (std::optional<std::string> decoded = caret_decoded(member)) {
      done = extract(found, {.name = std::move(*decoded), .holders = std::nullopt, .look_up = {}}, dest, null_device);
    }
  }
  return done;
}

}  // namespace

// unzip wrote nothing when it matched no member. Whenever the status is not
// 0, a regular DEST is left empty: unzip may have written part of a member,
// or garbage where ZipCrypto's one-byte check let a wrong password through.
int copy_out(std::string_view archive, std::string_view member, std::string_view destination_path) {
  archive_argument found = find_archive(archive, archive_naming::by_descriptor);
  const std::optional<destination> dest = open_destination(destination_path);
  if (!dest) return status::failure;
  if (found.fd && same_file(found.about, dest->about)) return status::failure;
  // An empty DEST is left as it is: ext4 takes a file truncated to nothing
  // for one being replaced, and writes all of it out at its close, which
  // would hold copyout up for a quarter of a second a GiB.
  if (dest->regular() && dest->about.st_size > 0 && !truncate_to(dest->fd.get(), 0)) return status::failure;
  if (found.status != status::success) return found.status;
  const unique_fd null_device = open_file("/dev/null", O_WRONLY);
  if (!null_device) return status::failure;
  guard_reading(found);

  const name_reading reading = name_reading_from_environment();
  extraction done;
  if (std::optional<extraction> quick = by_one_pass(found, member, *dest, null_device.get(), reading)) {
    done = std::move(*quick);
  } else {
    if (dest->regular() && !empty_for_next_writer(dest->fd.get())) return status::failure;
    done = by_unzip_names(found, member, *dest, null_device.get(), reading);
  }
  if (done.holders && done.holders->count > 0 && done.holders->first_encrypted && askpass_program())
    done = decrypt_instead(found, archive, *dest, std::move(done));
  else if (done.status == unzip_status::unsupported)
    done = decode_instead(found, *dest, done);
  else if (done.status == unzip_status::warning && dest->regular() && first_of_several(done.holders))
    done = decode_first_instead(found, *dest, std::move(done));
  // The entry says the member is encrypted: unzip's 2 after the empty
  // password is ZipCrypto's check byte passed by chance, not damage.
  if (done.status == unzip_status::damaged && done.holders && done.holders->count > 0 &&
      done.holders->first_encrypted && !askpass_program())
    done.status = unzip_status::bad_password;
  const int result = settle(done, *dest);
  if (result != status::success && dest->regular()) truncate_to(dest->fd.get(), 0);
  return result;
}
