/*
 * Starts the decoder found at a build-time path relative to the running binary's folder, passing
 * on the archive, the name, the streams and this process's environment.
 */
#include "decoder_handoff.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include "shared/status.hpp"

#ifndef VEXA_DECODER_FROM_BINARY
#error "VEXA_DECODER_FROM_BINARY names the decoder's path relative to vexa's folder"
#endif

extern char** environ;

child_process start_decoder(const std::string& archive, const std::string& name, const child_streams& streams) {
  // The running binary, not argv[0] or PATH, which the caller controls.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Nothing is started when the link cannot be read; the error number goes back with -1.
  if (error) return {-1, error.value()};
  const std::array<std::string, 3> argv{(self.parent_path() / VEXA_DECODER_FROM_BINARY).string(), archive, name};
  return start_program(argv, streams, environ);
}
