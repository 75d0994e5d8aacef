// SOURCE's bytes as libzip reads them for a new member.
#include "file_source.hpp"

#include <unistd.h>

#include <cerrno>

namespace {

// Reads at the source's own position, leaving the descriptor's offset alone. A short read is
// passed on as it is, the position moving by just the bytes got; 0 tells libzip of the end.
zip_int64_t read_bytes(file_source& file, void* data, zip_uint64_t length) {
  for (;;) {
    const ssize_t got = ::pread(file.fd.get(), data, length, static_cast<off_t>(file.position));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      zip_error_set(&file.error, ZIP_ER_READ, errno);
      return -1;
    }
    file.position += static_cast<std::uint64_t>(got);
    return got;
  }
}

zip_int64_t stat_file(file_source& file, void* data, zip_uint64_t length) {
  if (length < sizeof(zip_stat_t)) {
    zip_error_set(&file.error, ZIP_ER_INVAL, 0);
    return -1;
  }
  auto* about = static_cast<zip_stat_t*>(data);
  zip_stat_init(about);
  about->size = file.size;
  about->mtime = file.mtime;
  // libzip heeds only the fields marked valid, so size and time would go unnoticed without their
  // flags.
  about->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
  return sizeof(zip_stat_t);
}

// libzip's callback for every command on the source. Opening rewinds, so the bytes can be read
// more than once from the start. Closing and freeing release nothing: the file_source stays the
// caller's, and must outlive the zip source that holds its address.
zip_int64_t serve(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  file_source& file = *static_cast<file_source*>(userdata);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      file.position = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return read_bytes(file, data, length);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT:
      return stat_file(file, data, length);
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&file.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
      // The -1 ends the variable argument list.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&file.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

zip_source_t* make_file_source(file_source& file, zip_error_t* error) {
  zip_error_init(&file.error);
  return zip_source_function_create(serve, &file, error);
}
