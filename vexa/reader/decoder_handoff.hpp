// The decoder that copyout runs for a member whose method unzip lacks, one
// that unzip cannot be given alone, and an encrypted one: a program of
// vexa's own beside its writer, so that libarchive, which it links, is
// loaded only where such a member is copied out.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/child_process.hpp"

// What the decoder is started on: `archive` (a path or /dev/fd/N that it
// inherits as the streams' `passed_fd`), the member whose central header
// lies at `header_at` in the file, and, for an encrypted member, the
// archive's name as the prompt for its password (asked through the
// askpass program) names it.
struct decoder_task {
  std::string_view archive;
  std::uint64_t header_at = 0;
  std::optional<std::string_view> password_for;
};

// Starts the decoder, found where it is installed relative to vexa's own
// binary.
child_process start_decoder(const decoder_task& task, const child_streams& streams);
