// One block of a member's deflate stream, as the blocks of a large member
// are made on every core: deflated after the 32 KiB before it, framed as
// stored blocks where it does not compress, or tried first on a sample.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <span>
#include <vector>

#include "member_encoding.hpp"

// The trial: a few pieces spread over the block, deflated fast. What saves
// less than 1/32 of them is not worth deflate's time.
inline constexpr std::size_t trial_pieces = 4;
inline constexpr std::size_t trial_piece = 4 << 10;
inline constexpr int trial_level = 1;
inline constexpr int trial_window_bits = -12;
inline constexpr int trial_memory_level = 6;

// zlib's pointer to bytes it only reads.
Bytef* zlib_bytes(const char* bytes);

// The size of `size` bytes framed as stored blocks.
std::size_t framed_size(std::size_t size);

// `data` as stored blocks of deflate, the last of them the stream's last
// where `last`.
void frame_stored(std::span<const char> data, bool last, std::vector<char>& out);

struct zlib_deflater {
  z_stream stream{};
  bool ready = false;
  zlib_deflater(int level, int window_bits, int memory_level) {
    ready = deflateInit2(&stream, level, Z_DEFLATED, window_bits, memory_level, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  zlib_deflater(const zlib_deflater&) = delete;
  zlib_deflater& operator=(const zlib_deflater&) = delete;
  ~zlib_deflater() {
    if (ready) deflateEnd(&stream);
  }
};

// What one thread deflates with: the stream's deflater and the trial's.
struct block_deflaters {
  zlib_deflater block{deflate_level, -15, 8};
  zlib_deflater trial{trial_level, trial_window_bits, trial_memory_level};
};

// Whether the trial of `data` saves enough to deflate it whole.
bool trial_pays(z_stream& stream, std::span<const char> data);

// `data` deflated after `dictionary` into `out`, ended on a byte boundary
// or, where `last`, ending the stream, its first `produced` bytes; by a
// fresh stream, or by one that ended the block before on a byte boundary,
// and holds it. false where zlib failed.
bool deflate_block(z_stream& stream, bool fresh, std::span<const char> dictionary, std::span<const char> data,
                   bool last, std::vector<char>& out, std::size_t& produced);
