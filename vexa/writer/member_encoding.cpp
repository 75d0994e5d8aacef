#include "member_encoding.hpp"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <memory>
#include <span>
#include <vector>

#include "lib/interruption.hpp"
#include "lib/positioned_io.hpp"
#include "lib/usable_cpus.hpp"
#include "member_cipher.hpp"
#include "parallel_deflate.hpp"
#include "vexa/passwords/zip_ciphers.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

// A source up to this size is read, deflated and held in memory, so that
// its header goes out before its data, in one write with it.
constexpr std::uint64_t held_limit = 4 << 20;
constexpr std::size_t block_size = 1 << 20;

// Raw deflate, as a member holds it.
constexpr int raw_window_bits = -15;
constexpr int memory_level = 8;

struct deflate_stream {
  z_stream stream{};
  bool ready =
      deflateInit2(&stream, deflate_level, Z_DEFLATED, raw_window_bits, memory_level, Z_DEFAULT_STRATEGY) == Z_OK;
  deflate_stream() = default;
  deflate_stream(const deflate_stream&) = delete;
  deflate_stream& operator=(const deflate_stream&) = delete;
  ~deflate_stream() {
    if (ready) deflateEnd(&stream);
  }
};

std::uint32_t crc_of(std::uint32_t crc, const char* bytes, std::size_t size) {
  return static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(size)));
}

// The next block of the source; false at an error or an early end (the
// source is shorter than it said: EIO).
bool read_block(int source, std::vector<char>& block, std::uint64_t at, std::uint64_t size) {
  block.resize(static_cast<std::size_t>(std::min<std::uint64_t>(block_size, size - at)));
  if (cancelled()) return false;
  errno = 0;
  if (read_exactly_at(source, block.data(), block.size(), at)) return true;
  if (errno == 0) errno = EIO;
  return false;
}

// Deflates `in`, consumed whole, appending to `out`; `finish` ends the stream.
void deflate_into(z_stream& stream, std::string_view in, bool finish, std::string& out) {
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  char buffer[1 << 16];
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    deflate(&stream, finish ? Z_FINISH : Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (stream.avail_out == 0);
}

// The source held in memory: its data, deflated or stored.
bool encode_held(int source, std::uint64_t size, member_data& data, std::string& bytes) {
  std::string in;
  std::vector<char> block;
  for (std::uint64_t at = 0; at < size; at += block.size()) {
    if (!read_block(source, block, at, size)) return false;
    in.append(block.data(), block.size());
  }
  data.crc = crc_of(0, in.data(), in.size());
  deflate_stream deflater;
  std::string deflated;
  if (deflater.ready) deflate_into(deflater.stream, in, true, deflated);
  const bool smaller = deflater.ready && deflated.size() < size;
  data.method = smaller ? deflated_method : stored_method;
  data.compressed_size = smaller ? deflated.size() : size;
  bytes = smaller ? std::move(deflated) : std::move(in);
  return true;
}

// Where a large source's data goes as it is made: into `out` from `at` on,
// in its order, each block encrypted before it is written where `cipher`
// is given, so that no byte of the plaintext ever reaches the file.
struct data_sink {
  int out;
  std::uint64_t at;
  data_cipher* cipher;
  std::uint64_t written = 0;

  bool put(char* bytes, std::size_t size) {
    if (cancelled()) return false;
    if (cipher != nullptr) cipher->encrypt(bytes, size);
    if (!write_all_at(out, bytes, size, at + written)) return false;
    written += size;
    return true;
  }
};

// The source as it is.
bool write_stored(int source, std::uint64_t size, data_sink& sink, member_data& data) {
  std::vector<char> block;
  data.crc = 0;
  for (std::uint64_t at = 0; at < size; at += block.size()) {
    if (!read_block(source, block, at, size)) return false;
    data.crc = crc_of(data.crc, block.data(), block.size());
    if (!sink.put(block.data(), block.size())) return false;
  }
  data.method = stored_method;
  return true;
}

// The CRC of the whole source, read once for it alone.
bool source_crc(int source, std::uint64_t size, std::uint32_t& crc) {
  std::vector<char> block;
  crc = 0;
  for (std::uint64_t at = 0; at < size; at += block.size()) {
    if (!read_block(source, block, at, size)) return false;
    crc = crc_of(crc, block.data(), block.size());
  }
  return true;
}

// A source too large to hold, written at `data_at` of `out` as it is
// read, deflated on every usable core. A source whose every block fails
// to compress has been written stored by then, in one copy; one whose
// start fails to and whose rest compresses is written again as one stream;
// one that deflate proves no smaller is stored over it. Each attempt goes
// under a cipher of its own (a stream cipher's bytes are never used
// twice), with the framing around the data.
//
// ZipCrypto's header ends in the CRC's high byte, which must be known
// before the first byte of data goes out. The format lets a writer check
// the file time instead, under a data descriptor; but that moves the
// sizes out of the local header, where some readers want them, and adds
// a record after the data. So the source is read once for its CRC first,
// and a source whose bytes change between the two reads is refused.
bool write_large(int source, std::uint64_t size, int out, std::uint64_t data_at, const member_encryption& encryption,
                 member_data& data) {
  const bool encrypted = encryption.kind != archive_encryption::none;
  std::uint32_t first_crc = 0;
  if (encryption.kind == archive_encryption::zip_crypto && !source_crc(source, size, first_crc)) return false;
  block_deflate_request request{
      .source = source, .size = size, .threads = usable_cpus(), .stored_prefix = 0, .unframed_start = true};
  bool storing = false;
  for (;;) {
    std::optional<data_cipher> cipher;
    if (encrypted) {
      cipher = start_cipher(encryption, first_crc);
      if (!cipher || !write_all_at(out, cipher->head.data(), cipher->head.size(), data_at)) return false;
    }
    data_sink sink{
        .out = out, .at = data_at + (cipher ? cipher->head.size() : 0), .cipher = cipher ? &*cipher : nullptr};
    if (storing) {
      if (!write_stored(source, size, sink, data)) return false;
    } else {
      const block_deflate_result result =
          deflate_in_blocks(request, [&sink](std::span<char> bytes) { return sink.put(bytes.data(), bytes.size()); });
      if (result.end == block_deflate_end::failed) return false;
      if (result.end == block_deflate_end::not_smaller) storing = true;
      if (result.end == block_deflate_end::reframe) {
        // The source's start did not compress and went out as it is; the
        // rest does. Written again as one stream, that start framed.
        request.stored_prefix = result.unframed;
        request.unframed_start = false;
      }
      if (result.end == block_deflate_end::not_smaller || result.end == block_deflate_end::reframe) continue;
      data.method = result.end == block_deflate_end::deflated ? deflated_method : stored_method;
      data.crc = result.crc;
    }
    if (encryption.kind == archive_encryption::zip_crypto && data.crc != first_crc) {
      errno = EIO;
      return false;
    }
    data.compressed_size = sink.written;
    if (!cipher) return true;
    const std::string tail = cipher->tail();
    return write_all_at(out, tail.data(), tail.size(), sink.at + sink.written);
  }
}

}  // namespace

bool encoded_in_memory(std::uint64_t size) { return size <= held_limit; }

std::optional<encoded_member> encode_member(const member_description& given, int source, std::uint64_t size, int out,
                                            std::uint64_t at, const member_encryption& encryption) {
  member_description description = given;
  const bool encrypted = encryption.kind != archive_encryption::none && !description.folder;
  const member_encryption cipher = encrypted ? encryption : member_encryption{};
  member_data data;
  data.size = size;
  if (encrypted) {
    description.flags |= encrypted_flag;
    // Its size now, so that the local header's is what it will be.
    if (encryption.kind == archive_encryption::aes) data.encryption_field.assign(11, '\0');
  }
  encoded_member encoded;
  std::string held;
  const std::uint64_t data_at = at + local_header(description, data).size();
  if (description.folder || size == 0) {
    data.size = 0;
    if (encrypted && !encrypt_held(cipher, data, held)) return std::nullopt;
  } else if (size <= held_limit) {
    if (!encode_held(source, size, data, held) || (encrypted && !encrypt_held(cipher, data, held))) return std::nullopt;
  } else {
    if (!write_large(source, size, out, data_at, cipher, data)) return std::nullopt;
    encoded.data_written = true;
  }
  if (encrypted) describe_encrypted(encryption.kind, data);
  std::optional<std::string> central = central_header(description, data, at);
  if (!central) {
    errno = EOVERFLOW;
    return std::nullopt;
  }
  encoded.central = std::move(*central);
  encoded.bytes = local_header(description, data);
  encoded.size = encoded.bytes.size() + data.compressed_size;
  encoded.bytes += held;
  return encoded;
}
