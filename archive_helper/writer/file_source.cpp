/*
 * Answers libzip's source commands from an open file. libzip hands the `file_source` back as
 * `userdata` with each command: opening rewinds its position, reads move it on, and a failure
 * stays in its error until libzip asks for it.
 */
#include "file_source.hpp"

#include <unistd.h>

#include <cerrno>

#include "shared/positioned_io.hpp"

namespace {

zip_int64_t read_file_bytes(file_source& file, void* data, zip_uint64_t length) {
  const ssize_t got = read_at(file.fd.get(), data, length, file.position);
  if (got < 0) {
    zip_error_set(&file.error, ZIP_ER_READ, errno);
    return -1;
  }
  // A short read moves on only by what it gave, and the next continues there; 0 tells libzip that
  // the bytes have ended.
  file.position += static_cast<std::uint64_t>(got);
  return got;
}

zip_int64_t serve_file(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  file_source& file = *static_cast<file_source*>(userdata);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // A source can be opened again after it was closed, and must then give its bytes from the
      // start.
      file.position = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return read_file_bytes(file, data, length);
    case ZIP_SOURCE_CLOSE:
    // Nothing is released here: the caller owns the `file_source` and its descriptor.
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT:
      return answer_stat(data, length, file.size, file.mtime, file.error);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&file.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&file.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_int64_t answer_stat(void* data, zip_uint64_t length, std::uint64_t size, time_t mtime, zip_error_t& error) {
  if (length < sizeof(zip_stat_t)) {
    zip_error_set(&error, ZIP_ER_INVAL, 0);
    return -1;
  }
  auto* about = static_cast<zip_stat_t*>(data);
  // Clears `valid`, so that libzip takes only the two values marked below as known.
  zip_stat_init(about);
  about->size = size;
  about->mtime = mtime;
  about->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
  return sizeof(zip_stat_t);
}

zip_source_t* make_file_source(file_source& file, zip_error_t* error) {
  zip_error_init(&file.error);
  return zip_source_function_create(serve_file, &file, error);
}
