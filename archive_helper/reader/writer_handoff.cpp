/*
 * Replaces the running process with the writer program, found by a path relative to the running
 * binary's folder.
 */
#include "writer_handoff.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "shared/status.hpp"

#ifndef VEXA_WRITER_FROM_BINARY
#error "VEXA_WRITER_FROM_BINARY names the writer's path relative to vexa's folder"
#endif

int exec_writer(char** argv) {
  // The running binary, not argv[0] or PATH, which the caller controls.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return status::failure;
  const std::filesystem::path writer = self.parent_path() / VEXA_WRITER_FROM_BINARY;
  ::execv(writer.c_str(), argv);
  // Reached only when execv failed, since on success it does not return.
  return status::failure;
}
