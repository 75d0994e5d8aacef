#include "member_encoding.hpp"

#include <zlib.h>

#include <cerrno>
#include <vector>

#include "shared/interruption.hpp"
#include "shared/positioned_io.hpp"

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

bool cancelled() {
  if (!interruption_received()) return false;
  errno = ECANCELED;
  return true;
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
  data.method = smaller ? Z_DEFLATED : 0;
  data.compressed_size = smaller ? deflated.size() : size;
  bytes = smaller ? std::move(deflated) : std::move(in);
  return true;
}

// The source as it is, written at `data_at` of `out`.
bool write_stored(int source, std::uint64_t size, int out, std::uint64_t data_at, member_data& data) {
  std::vector<char> block;
  data.crc = 0;
  for (std::uint64_t at = 0; at < size; at += block.size()) {
    if (!read_block(source, block, at, size)) return false;
    data.crc = crc_of(data.crc, block.data(), block.size());
    if (!write_all_at(out, block.data(), block.size(), data_at + at)) return false;
  }
  data.method = 0;
  data.compressed_size = size;
  return true;
}

// The source deflated as it is read, written at `data_at` of `out`; as
// soon as deflate has given as many bytes as the source holds, stored
// instead, over what was written.
bool write_streamed(int source, std::uint64_t size, int out, std::uint64_t data_at, member_data& data) {
  deflate_stream deflater;
  if (!deflater.ready) return write_stored(source, size, out, data_at, data);
  std::vector<char> block;
  std::string produced;
  std::uint64_t written = 0;
  data.crc = 0;
  for (std::uint64_t at = 0; at < size; at += block.size()) {
    if (!read_block(source, block, at, size)) return false;
    data.crc = crc_of(data.crc, block.data(), block.size());
    produced.clear();
    deflate_into(deflater.stream, std::string_view(block.data(), block.size()), at + block.size() == size, produced);
    if (written + produced.size() >= size) return write_stored(source, size, out, data_at, data);
    if (!write_all_at(out, produced.data(), produced.size(), data_at + written)) return false;
    written += produced.size();
  }
  data.method = Z_DEFLATED;
  data.compressed_size = written;
  return true;
}

}  // namespace

std::optional<encoded_member> encode_member(const member_description& description, int source, std::uint64_t size,
                                            int out, std::uint64_t at) {
  member_data data{.size = size};
  encoded_member encoded;
  std::string held;
  if (description.folder || size == 0) {
    data.size = 0;
  } else if (size <= held_limit) {
    if (!encode_held(source, size, data, held)) return std::nullopt;
  } else {
    const std::uint64_t data_at = at + local_header(description, data).size();
    if (!write_streamed(source, size, out, data_at, data)) return std::nullopt;
    encoded.data_written = true;
  }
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
