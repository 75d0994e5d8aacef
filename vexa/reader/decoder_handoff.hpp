// The decoder that copyout runs for a member whose method unzip lacks: a
// program of vexa's own beside its writer, so that libarchive, which it
// links, is loaded only where such a member is copied out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/child_process.hpp"

// Starts the decoder, found where it is installed relative to vexa's own
// binary, on `archive` (a path or /dev/fd/N that it inherits as
// `streams.passed_fd`), for the member whose central header lies at
// `header_at` in the file.
child_process start_entry_decoder(const std::string& archive, std::uint64_t header_at, const child_streams& streams);

// The same for an encrypted member, whose password the decoder asks for
// through the askpass program, naming the archive as `archive_name`.
child_process start_password_decoder(const std::string& archive, std::string_view archive_name, std::uint64_t header_at,
                                     const child_streams& streams);

// Whether the decoder reads members of `method`: stored, deflated, bzip2,
// LZMA, zstd, xz and PPMd, and these under AES (99).
constexpr bool decodes_by_entry(std::uint16_t method) {
  return method == 0 || method == 8 || method == 12 || method == 14 || method == 93 || method == 95 || method == 98;
}
