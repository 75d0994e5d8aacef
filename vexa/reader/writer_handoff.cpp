/*
 * Resolves the writer's path from vexa's own, then execs it in this process.
 */
#include "writer_handoff.hpp"

#include <unistd.h>

#include "lib/installed_path.hpp"
#include "vexa/status.hpp"

#ifndef VEXA_WRITER_FROM_BINARY
#error "VEXA_WRITER_FROM_BINARY names the writer's path relative to vexa's folder"
#endif

int exec_writer(char** argv) {
  const auto writer = installed_path(VEXA_WRITER_FROM_BINARY);
  if (!writer) return status::failure;
  ::execv(writer->c_str(), argv);
  // Reached only when execv failed: on success it never returns.
  return status::failure;
}
