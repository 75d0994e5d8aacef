#include "ppmd_decoding.hpp"

#include <archive.h>

#include <memory>
#include <string>
#include <vector>

#include "vexa/zip/zip_fields.hpp"

namespace {

struct archive_closer {
  void operator()(archive* reader) const noexcept { archive_read_free(reader); }
};

// A local header for the data alone: no encryption, no descriptor, the
// sizes known, in a ZIP64 field where they do not fit. The CRC is left to
// the caller, which checks it (AE-2 members have none to give).
std::string local_header_for(const member_data& data) {
  const bool zip64 = data.compressed_size >= zip64_marker || data.size >= zip64_marker;
  std::string header;
  put_little_endian(header, local_header_signature, 4);
  put_little_endian(header, zip64 ? version_needed_zip64 : newest_version, 2);
  put_little_endian(header, 0, 2);  // flags
  put_little_endian(header, data.method, 2);
  put_little_endian(header, 0, 4);  // time and date
  put_little_endian(header, 0, 4);  // CRC
  put_little_endian(header, zip64 ? zip64_marker : data.compressed_size, 4);
  put_little_endian(header, zip64 ? zip64_marker : data.size, 4);
  put_little_endian(header, 1, 2);  // the name's size
  put_little_endian(header, zip64 ? 20 : 0, 2);
  header += 'm';
  if (zip64) {
    put_little_endian(header, zip64_field_id, 2);
    put_little_endian(header, 16, 2);
    put_little_endian(header, data.size, 8);
    put_little_endian(header, data.compressed_size, 8);
  }
  return header;
}

// What libarchive's read callback serves: the header, then the data.
struct member_stream {
  std::string header;
  bool header_given = false;
  compressed_input& in;
  bool failed = false;
};

la_ssize_t read_member(archive*, void* client, const void** buffer) {
  auto& stream = *static_cast<member_stream*>(client);
  if (!stream.header_given) {
    stream.header_given = true;
    *buffer = stream.header.data();
    return static_cast<la_ssize_t>(stream.header.size());
  }
  std::string_view block;
  if (!stream.in.next(block)) {
    stream.failed = true;
    return ARCHIVE_FATAL;
  }
  *buffer = block.data();
  return static_cast<la_ssize_t>(block.size());
}

decoding decode_through_libarchive(const member_data& data, compressed_input& in, const decoded_output& out) {
  member_stream stream{local_header_for(data), false, in, false};
  const std::unique_ptr<archive, archive_closer> reader(archive_read_new());
  if (!reader || archive_read_support_format_zip_streamable(reader.get()) != ARCHIVE_OK) return decoding::broken;
  // The caller compares the CRC, and knows where a member has none.
  archive_read_set_format_option(reader.get(), "zip", "ignorecrc32", "1");
  if (archive_read_open(reader.get(), &stream, nullptr, read_member, nullptr) != ARCHIVE_OK) return decoding::broken;
  archive_entry* entry = nullptr;
  if (archive_read_next_header(reader.get(), &entry) < ARCHIVE_WARN) return decoding::broken;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const la_ssize_t got = archive_read_data(reader.get(), buffer.data(), buffer.size());
    if (got < 0 || stream.failed) return decoding::broken;
    if (got == 0) return decoding::whole;
    if (!out(buffer.data(), static_cast<std::size_t>(got))) return decoding::broken;
  }
}

}  // namespace

other_methods libarchive_methods() {
  return {.decodes = [](std::uint16_t method) { return method == ppmd_method; }, .decode = decode_through_libarchive};
}
