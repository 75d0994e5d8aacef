/*
 * Turns a decoder task into an argument list and starts the installed decoder on the caller's
 * streams with vexa's own environment.
 */
#include "decoder_handoff.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include "lib/installed_path.hpp"

#ifndef VEXA_DECODER_FROM_BINARY
#error "VEXA_DECODER_FROM_BINARY names the decoder's path relative to vexa's folder"
#endif

extern char** environ;

child_process start_decoder(const decoder_task& task, const child_streams& streams) {
  const auto decoder = installed_path(VEXA_DECODER_FROM_BINARY);
  // With no decoder path, nothing is started and the result carries ENOENT.
  if (!decoder) return {-1, ENOENT};
  std::vector<std::string> argv{decoder->string()};
  if (task.password_for) argv.insert(argv.end(), {"--password-for", std::string(*task.password_for)});
  // The offset is passed in decimal, so a header_at of 4096 gives "--entry-at 4096", then the
  // archive last.
  argv.insert(argv.end(), {"--entry-at", std::to_string(task.header_at), std::string(task.archive)});
  return start_program(argv, streams, environ);
}
