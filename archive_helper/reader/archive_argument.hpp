// The archive path as unzip must be given it to open exactly that file.
#pragma once

#include <string>
#include <string_view>

#include "shared/unique_fd.hpp"

struct archive_argument {
  std::string text;
  // Open when text is /dev/fd/N; the child must inherit it.
  unique_fd fd;
};

// unzip reads an argument that begins with '-' as options, and matches the
// archive name as a wildcard pattern (x[1].zip would list x1.zip). So a
// leading '-' gets "./", and a path holding '*', '?' or '[' is opened here
// and named as /dev/fd/N, which no pattern can miss; a path that cannot be
// opened goes as it stands, for unzip to report.
archive_argument unzip_archive_argument(std::string_view path);
