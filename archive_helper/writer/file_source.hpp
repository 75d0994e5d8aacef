// SOURCE's bytes as libzip reads them for a new member.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>

#include "shared/unique_fd.hpp"

struct file_source {
  unique_fd fd;  // a regular file
  std::uint64_t size = 0;
  time_t mtime = 0;
  std::uint64_t position = 0;
  zip_error_t error{};
};

// A source's answer to ZIP_SOURCE_STAT: the size and modification time of
// its bytes, written into libzip's `data` of `length` bytes.
zip_int64_t answer_stat(void* data, zip_uint64_t length, std::uint64_t size, time_t mtime, zip_error_t& error);

// A libzip source that reads `file`, which must outlive it. It tells
// libzip nothing of the file's attributes, which libzip would otherwise
// put over those that vexa gives the member.
zip_source_t* make_file_source(file_source& file, zip_error_t* error);
