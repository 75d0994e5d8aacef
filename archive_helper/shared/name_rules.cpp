/*
 * Checks names by splitting them at each '/' and refusing components that are empty or would step
 * through the tree.
 */
#include "name_rules.hpp"

namespace {

bool is_relative_path(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return false;
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return false;
    if (slash == std::string_view::npos) return true;
    // After a trailing '/' nothing is left, and the next round refuses the empty component: "a/"
    // fails where "a" passes.
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

bool is_member_name(std::string_view member) {
  return member.size() <= longest_entry_name && !member.ends_with('/') && is_relative_path(member);
}

bool is_folder_name(std::string_view folder) {
  if (folder.ends_with('/')) folder.remove_suffix(1);
  // Strictly less, which leaves room for the '/' that folder_entry adds. Only one '/' was removed,
  // so "a//" is still refused.
  return folder.size() < longest_entry_name && is_relative_path(folder);
}

bool is_plain_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string folder_entry(std::string_view folder) {
  std::string entry(folder);
  if (!entry.ends_with('/')) entry += '/';
  return entry;
}
