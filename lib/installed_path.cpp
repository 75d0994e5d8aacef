/*
 * Follows the kernel's link to the running binary and appends `relative` to its folder.
 */
#include "installed_path.hpp"

#include <system_error>

std::optional<std::filesystem::path> installed_path(const char* relative) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return self.parent_path() / relative;
}
