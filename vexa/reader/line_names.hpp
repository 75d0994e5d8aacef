// The names of vexa's own for unzip's member lines (shown_names.hpp), read
// from the central directory entry by entry as the lines come: unzip -Z -l
// writes its lines in the directory's order, so a line and the entry it
// meets there are one member while they agree on what both tell of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vexa/names/code_page.hpp"
#include "vexa/unzip/listing_line.hpp"
#include "vexa/zip/central_directory.hpp"

struct line_names {
  line_names(int archive_fd, std::uint64_t archive_size, const name_reading& reading);

  std::optional<directory_reader> directory;  // none once a line and its entry disagree
  code_page_decoder decoder;
  std::string name;  // the last name given
};

// The name for the next member line, which says `fields` of its entry: the
// next entry's own name; null where unzip's stands. From the first line
// that is not its entry's (a member unzip skips, another archive renamed
// into the place of the one vexa read), every name is unzip's.
const std::string* name_for_line(line_names& names, const member_fields& fields);
