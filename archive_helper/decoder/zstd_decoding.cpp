/*
 * Decodes a zstd member as a stream, in bounded memory: the local header tells where the data
 * begins, then each piece read is decompressed, counted, added to the CRC and written out. Size
 * and CRC can be judged only after the last piece, so an undecodable member may already have left
 * bytes in the output.
 */
#include "zstd_decoding.hpp"

#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "shared/decoder_status.hpp"
#include "shared/positioned_io.hpp"
#include "shared/zip_fields.hpp"

namespace {

struct stream_freer {
  void operator()(ZSTD_DStream* stream) const noexcept { ZSTD_freeDStream(stream); }
};

// Where the member's data begins: after its local header, whose name and
// extra field may differ in length from the central header's.
bool find_data(int fd, std::uint64_t local_at, std::uint64_t& data_at) {
  std::string header(local_header_size, '\0');
  if (!read_exactly_at(fd, header.data(), header.size(), local_at) ||
      little_endian(header, 0, 4) != local_header_signature)
    return false;
  // The name's length stands at offset 26 and the extra field's at 28. With the 30-byte header at
  // 100, a name of 5 bytes and an extra field of 28, the data begins at 163.
  data_at = local_at + local_header_size + little_endian(header, 26, 2) + little_endian(header, 28, 2);
  return true;
}

int write_status(int error) {
  return error == ENOSPC || error == EDQUOT ? decoder_status::disk_full : decoder_status::write_failed;
}

}  // namespace

int decode_zstd_member(int archive_fd, const directory_entry& entry, std::uint64_t uncounted, int out) {
  std::uint64_t data_at = 0;
  if (!find_data(archive_fd, entry.local_offset + uncounted, data_at)) return decoder_status::undecodable;
  const std::unique_ptr<ZSTD_DStream, stream_freer> stream(ZSTD_createDStream());
  if (!stream) return decoder_status::undecodable;
  std::vector<char> in(ZSTD_DStreamInSize());
  std::vector<char> decoded(ZSTD_DStreamOutSize());
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t written = 0;
  std::size_t last = 0;  // what the last call asked for: 0 once a frame is whole
  for (std::uint64_t read = 0; read < entry.compressed_size;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), entry.compressed_size - read));
    if (!read_exactly_at(archive_fd, in.data(), want, data_at + read)) return decoder_status::undecodable;
    read += want;
    ZSTD_inBuffer input{in.data(), want, 0};
    while (input.pos < input.size) {
      ZSTD_outBuffer output{decoded.data(), decoded.size(), 0};
      last = ZSTD_decompressStream(stream.get(), &output, &input);
      if (ZSTD_isError(last)) return decoder_status::undecodable;
      written += output.pos;
      // Checked before the write, so that no more bytes than the directory declares ever reach the
      // output.
      if (written > entry.uncompressed_size) return decoder_status::undecodable;
      crc = crc32(crc, reinterpret_cast<const Bytef*>(decoded.data()), static_cast<uInt>(output.pos));
      if (!write_all(out, decoded.data(), output.pos)) return write_status(errno);
    }
  }
  // A nonzero `last` means the data stopped inside a frame, even if the size happens to fit.
  // Without compressed data the loop never runs, and only a declared size and CRC of 0 pass.
  const bool whole = last == 0 && written == entry.uncompressed_size && (crc & 0xffffffffUL) == entry.crc;
  return whole ? decoder_status::decoded : decoder_status::undecodable;
}
