// Every status of vexa's, in one place: the ones it gives of its own, the
// ones of unzip's that it looks at and passes on, and those its decoder
// ends with. A file manager sees exit statuses alone, so where two sources
// give one number they say one thing:
// - status::conflict and unzip_status::warning are both 1: a writer's
//   refusal that changed nothing, and unzip's warning, which copyout turns
//   into 0 where DEST holds the whole member and list always does.
// - unzip's own statuses pass through: 9 for no ZIP archive (the writers
//   give it too, so that every command says so alike), 11 for no such
//   member, 50 for a full disk, 81 and 82 for what cannot be decoded or
//   decrypted, and 128 + N for a signal; the decoder's statuses become
//   the same numbers (status_of_decoder in entry_decoding).
#pragma once

namespace status {

// The request was carried out.
inline constexpr int success = 0;
// The request conflicts with what the archive holds; nothing was changed:
// copyin or mkdir of a new name that would make one path both a file and
// a folder; rmdir of a folder that a member lies under.
inline constexpr int conflict = 1;
// No command word, an unknown one, or the wrong number of arguments; a
// writing command's new name outside the archive's tree.
inline constexpr int usage = 2;
// vexa itself failed: unzip or the writer could not be started, the pipe
// could not be read, the listing could not be written, DEST could not be
// opened; when writing, a new name is longer than unzip shows whole,
// SOURCE could not be read, the archive could not be locked or read, the
// work file beside it could not be made, the new archive could not be
// written or put in place.
inline constexpr int failure = 255;
// rm or rmdir: no member has the name given; nothing was changed. The
// value is the one that earlier releases passed on from zip.
inline constexpr int nothing_to_do = 12;
// The new archive did not fit on the disk or in the user's quota; the
// archive is as it was. Also zip's value, as earlier releases gave it.
inline constexpr int disk_full = 14;
// A writer waited its while for another writer's lock, in vain (one that
// is stopped, say); nothing was changed. sysexits' EX_TEMPFAIL: try again.
inline constexpr int busy = 75;

}  // namespace status

// The statuses of unzip's that vexa looks at.
namespace unzip_status {
// It warned and did the work ("4 extra bytes at beginning or within
// zipfile" of a jmod, a local name that differs from the central one; an
// archive without members), or it skipped a member it could not extract.
inline constexpr int warning = 1;
// The archive was not found, or is no ZIP archive.
inline constexpr int no_archive = 9;
// A damaged member: its data does not decode, or its CRC does not match.
inline constexpr int damaged = 2;
// No member matched the name it was given.
inline constexpr int no_member_matched = 11;
// The disk is full.
inline constexpr int disk_full = 50;
// A member's method, or its encryption, is one unzip cannot decode.
inline constexpr int unsupported = 81;
// A member could not be decrypted: a wrong password.
inline constexpr int bad_password = 82;

// Whether unzip did the work: 0, or a warning of what it did anyway.
constexpr bool did_the_work(int status) { return status == 0 || status == warning; }
}  // namespace unzip_status

// What vexa-decoder ends with; copyout turns each into one of unzip's
// statuses (81, 82, 2, 50) or vexa's 255.
namespace decoder_status {
// The member's bytes went whole to standard output, its CRC checked.
inline constexpr int decoded = 0;
// No entry of the archive has the name given.
inline constexpr int no_such_member = 1;
// The member could not be decoded: a method the library lacks, damaged
// data, a CRC that does not match, an encrypted member.
inline constexpr int undecodable = 2;
// Standard output's disk or quota is full.
inline constexpr int disk_full = 3;
// Standard output could not be written otherwise.
inline constexpr int write_failed = 4;
// The command line was not ARCHIVE NAME.
inline constexpr int usage = 5;
// An encrypted member whose password was not given, or did not open it.
inline constexpr int wrong_password = 6;
// A member whose method (inside its encryption, where it is encrypted) is
// none the decoder reads (Deflate64, implode).
inline constexpr int unsupported_method = 7;
}  // namespace decoder_status

// The process exit status for a handler's status: 0 to 255 as they are,
// anything else (negative values, 256 and more) as 255.
inline int exit_status(int handler_status) {
  return static_cast<unsigned>(handler_status) <= 255 ? handler_status : status::failure;
}
