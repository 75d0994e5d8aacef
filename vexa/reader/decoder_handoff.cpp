#include "decoder_handoff.hpp"

#include <cerrno>
#include <vector>

#include "installed_path.hpp"

#ifndef VEXA_DECODER_FROM_BINARY
#error "VEXA_DECODER_FROM_BINARY names the decoder's path relative to vexa's folder"
#endif

extern char** environ;

child_process start_entry_decoder(const std::string& archive, std::uint64_t header_at, const child_streams& streams) {
  const auto decoder = installed_path(VEXA_DECODER_FROM_BINARY);
  if (!decoder) return {-1, ENOENT};
  const std::vector<std::string> argv{decoder->string(), "--entry-at", std::to_string(header_at), archive};
  return start_program(argv, streams, environ);
}

child_process start_password_decoder(const std::string& archive, std::string_view archive_name, std::uint64_t header_at,
                                     const child_streams& streams) {
  const auto decoder = installed_path(VEXA_DECODER_FROM_BINARY);
  if (!decoder) return {-1, ENOENT};
  const std::vector<std::string> argv{decoder->string(), "--password-for",          std::string(archive_name),
                                      "--entry-at",      std::to_string(header_at), archive};
  return start_program(argv, streams, environ);
}
