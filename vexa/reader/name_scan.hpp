// What one pass over the central directory tells copyout of a name from
// the listing, memory the same whatever the archive's size: which entries
// are stored under it, the one the listing shows under it where that is a
// name of vexa's own, and whether any entry may be listed or matched by
// unzip under it otherwise, which only unzip's own names settle
// (member_choice.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "archive_argument.hpp"
#include "vexa/names/code_page.hpp"
#include "vexa/zip/central_directory.hpp"

struct name_scan {
  name_holders stored;  // the entries stored under exactly the name
  // For a name that is not printable ASCII, under a UTF-8 locale: the
  // member the listing shows under it, the first that members_named finds.
  std::optional<member_at> listed;
  bool uncertain = false;
};

// nullopt where the archive's directory cannot be read.
std::optional<name_scan> scan_for_name(const archive_argument& archive, std::string_view name,
                                       const name_reading& reading);
