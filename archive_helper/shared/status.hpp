// The statuses vexa ends with: its only report to the file manager.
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
// opened; when writing, SOURCE could not be read, the archive could not be
// locked or read, the work file beside it could not be made, the new
// archive could not be written or put in place.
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
// A handler's result when unzip could not be started; ends the
// process as 255.
inline constexpr int not_started = -1;
// A child ended by signal N gives signal_base + N, as a shell reports it.
inline constexpr int signal_base = 128;

}  // namespace status

// The process exit status for a handler's status: 0 to 255 as they are,
// anything else (negative values, 256 and more) as 255.
inline int exit_status(int handler_status) {
  return static_cast<unsigned>(handler_status) <= 255 ? handler_status : status::failure;
}
