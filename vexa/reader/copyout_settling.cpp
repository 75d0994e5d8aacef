#include "copyout_settling.hpp"

#include <unistd.h>

#include <cerrno>

#include "copyout_plan.hpp"
#include "entry_decoding.hpp"
#include "lib/file_facts.hpp"
#include "lib/retry.hpp"
#include "vexa/passwords/askpass.hpp"
#include "vexa/status.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

// unzip 6.0 lacks LZMA, PPMd, xz and zstd, and says 81 of such a member; the
// decoder reads it by its entry, checks its size and CRC, and writes it
// straight into DEST, seeing its own writes fail. An empty member needs no
// decoding. An encrypted member stays unzip's to refuse.
//
// Where several members hold the name, unzip's 81 may be of a later one:
// a first that unzip decodes (stored, shrunk, reduced, imploded, deflated,
// Deflate64, bzip2) it wrote itself. One it skipped may have let a later
// one's bytes into a DEST that is no file, which cannot be taken back.
bool unzip_decodes(std::uint16_t method) { return method <= deflate64_method || method == bzip2_method; }

extraction decode_instead(const copyout_request& request, extraction done) {
  const destination& dest = request.dest;
  if (!done.holders || done.holders->count == 0 || done.holders->first.encrypted) return done;
  if (done.holders->count > 1 && unzip_decodes(done.holders->first.method)) {
    done.status = status::success;
    return done;
  }
  if (!dest.regular() && done.relayed > 0) {
    done.status = status::failure;
    return done;
  }
  if (dest.regular() && !empty_for_next_writer(dest.fd.get())) return done;
  if (done.holders->first.size == 0) {
    if (done.holders->first.crc == 0) done.status = status::success;
    return done;
  }
  extraction decoded = decode_by_entry(request, *done.holders);
  decoded.write_error = done.write_error;
  return decoded;
}

// The first of several, decoded in place of what unzip wrote.
extraction decode_first_instead(const copyout_request& request, extraction done) {
  if (!empty_for_next_writer(request.dest.fd.get())) return done;
  return decode_by_entry(request, *done.holders);
}

bool encrypted(const extraction& done) {
  return done.holders && done.holders->count > 0 && done.holders->first.encrypted;
}

// What unzip says of an encrypted member read under the empty password
// that means the password is missing. Where the empty password passes
// ZipCrypto's one check byte by chance, unzip decodes garbage: 2 for
// damage, 3 for a severe error, 4 to 7 for memory that bzip2's decoder
// asks of it. Its 81 of a ZipCrypto member is of the method inside, which
// the password would let the decoder read; only AES is one that unzip
// lacks.
bool without_its_password(const extraction& done) {
  const int status = done.status;
  if (status == unzip_status::unsupported) return done.holders->first.method != aes_method;
  return status == unzip_status::damaged || (status >= 3 && status <= 7);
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

}  // namespace

extraction follow_up(const copyout_request& request, extraction done) {
  if (encrypted(done) && askpass_program())
    done = decode_with_password(request, *done.holders, done);
  else if (done.status == unzip_status::unsupported)
    done = decode_instead(request, std::move(done));
  else if (done.status == unzip_status::warning && request.dest.regular() && first_of_several(done.holders))
    done = decode_first_instead(request, std::move(done));
  if (encrypted(done) && !askpass_program() && without_its_password(done)) done.status = unzip_status::bad_password;
  return done;
}

// unzip writes every member that matches, one after another in the
// directory's order: DEST keeps the first one's bytes alone, as the first
// of the listed lines shows it. 0 or a warning is success only when DEST
// holds the whole member; a warning where several hold the name stays one,
// since the bytes may then be the second's where unzip skipped the first.
// Names that unzip matches only as it translates them are found in no
// directory entry, and taken as unzip reports them.
int settle(const copyout_request& request, const extraction& done) {
  const destination& dest = request.dest;
  // A write that failed closed unzip's pipe, and unzip's status is then
  // the signal that gave it.
  if (done.write_error != 0) return is_disk_full(done.write_error) ? unzip_status::disk_full : status::failure;
  if (!unzip_status::did_the_work(done.status)) return done.status;
  if (!done.holders || done.holders->count == 0) return done.status;
  const std::uint64_t wanted = done.holders->first.size;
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
