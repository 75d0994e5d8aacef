// A private folder of vexa's own (mode 0700, a name no one else picks),
// removed with everything in it on every path.
#include "private_folder.hpp"

#include <stdlib.h>

#include <string>
#include <system_error>

private_folder::private_folder(const std::filesystem::path& parent) {
  std::string pattern = (parent / ".vexa-XXXXXX").string();
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

// remove_all follows no link, so a staged link to SOURCE goes, not SOURCE.
private_folder::~private_folder() {
  if (!made()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
