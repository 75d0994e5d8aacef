/*
 * Turns one block of a member's data into a piece of raw deflate, either compressed by zlib or
 * wrapped uncompressed in stored blocks. trial_pays compresses a sample to judge whether the whole
 * block is worth deflating, deflate_block does the real compression, and frame_stored needs no
 * zlib at all. The caller owns each z_stream, and a stream that is not reset carries its window
 * from one block into the next.
 */
#include "deflate_block.hpp"

#include <algorithm>

namespace {

// A stored block of deflate holds at most this many bytes, after a byte of
// its type and four of its length.
constexpr std::size_t stored_most = 65535;
constexpr std::size_t stored_head = 5;

}  // namespace

Bytef* zlib_bytes(const char* bytes) { return reinterpret_cast<Bytef*>(const_cast<char*>(bytes)); }

std::size_t framed_size(std::size_t size) {
  // Empty data still costs one header, 5 bytes; 65536 bytes need two blocks, 65546 in all.
  return size + stored_head * std::max<std::size_t>(1, (size + stored_most - 1) / stored_most);
}

void frame_stored(std::span<const char> data, bool last, std::vector<char>& out) {
  out.resize(framed_size(data.size()));
  char* at = out.data();
  std::size_t done = 0;
  // Runs once even for empty data, so that an empty last piece still ends the stream.
  do {
    const std::size_t piece = std::min(stored_most, data.size() - done);
    const bool final_piece = last && done + piece == data.size();
    at[0] = static_cast<char>(final_piece ? 1 : 0);
    at[1] = static_cast<char>(piece & 0xff);
    at[2] = static_cast<char>(piece >> 8);
    // The length's complement follows it, low byte first: 65535 goes out as ff ff 00 00.
    at[3] = static_cast<char>(~piece & 0xff);
    at[4] = static_cast<char>((~piece >> 8) & 0xff);
    std::copy_n(data.data() + done, piece, at + stored_head);
    at += stored_head + piece;
    done += piece;
  } while (done < data.size());
}

bool trial_pays(z_stream& stream, std::span<const char> data) {
  // The reset wipes the window, so this must not be the stream that deflate_block continues. A
  // failed reset answers true, which leaves the decision to the real deflate.
  if (deflateReset(&stream) != Z_OK) return true;
  const std::size_t pieces = data.size() <= trial_pieces * trial_piece ? 1 : trial_pieces;
  const std::size_t piece = pieces == 1 ? data.size() : trial_piece;
  std::size_t produced = 0;
  char scratch[trial_pieces * trial_piece];
  for (std::size_t n = 0; n < pieces; ++n) {
    // Spreads the pieces from the first byte to the last: 1 MiB is sampled at 0, 348160, 696320
    // and 1044480.
    const std::size_t at = pieces == 1 ? 0 : (data.size() - piece) * n / (pieces - 1);
    stream.next_in = zlib_bytes(data.data() + at);
    stream.avail_in = static_cast<uInt>(piece);
    const int flush = n + 1 == pieces ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(scratch);
      stream.avail_out = sizeof scratch;
      deflate(&stream, flush);
      produced += sizeof scratch - stream.avail_out;
    } while (stream.avail_out == 0);
  }
  // For a 16384-byte sample, the output must stay below 15872 bytes.
  return produced * 32 < pieces * piece * 31;
}

bool deflate_block(z_stream& stream, bool fresh, std::span<const char> dictionary, std::span<const char> data,
                   bool last, std::vector<char>& out, std::size_t& produced) {
  if (fresh && deflateReset(&stream) != Z_OK) return false;
  // A continued stream already holds the preceding bytes in its window, so the dictionary is
  // ignored there.
  if (fresh && !dictionary.empty() &&
      deflateSetDictionary(&stream, zlib_bytes(dictionary.data()), static_cast<uInt>(dictionary.size())) != Z_OK)
    return false;
  // Grown, never shrunk: a block's buffer is not cleared for the next.
  out.resize(std::max<std::size_t>(out.size(), deflateBound(&stream, static_cast<uLong>(data.size())) + 16));
  stream.next_in = zlib_bytes(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  produced = 0;
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(out.size() - produced);
    const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    produced = out.size() - stream.avail_out;
    if (status == Z_STREAM_ERROR) return false;
    // A flush is complete only if output room is left over; a full buffer may hide pending bytes.
    const bool done = last ? status == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out != 0;
    if (done) return true;
    out.resize(out.size() * 2);
  }
}
