// What vexa's decoder, which copyout runs for a member whose method unzip
// lacks, ends with.
#pragma once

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
// An encrypted member whose method inside is none the decoder reads
// (bzip2, PPMd).
inline constexpr int unsupported_method = 7;
}  // namespace decoder_status
