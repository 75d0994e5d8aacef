#include "method_decoding.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#ifdef VEXA_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "vexa/zip/zip_fields.hpp"

namespace {

// Large members go out a MiB at a time: a write costs less per byte so.
constexpr std::size_t block_size = 1 << 20;

// Calls `step` with each block of `in`; false where a block cannot be
// read or `step` fails.
template <typename Step>
bool each_block(compressed_input& in, Step&& step) {
  for (std::string_view block; in.next(block);) {
    if (block.empty()) return true;
    if (!step(block)) return false;
  }
  return false;
}

decoding whole_if(bool read, bool ended) { return read && ended ? decoding::whole : decoding::broken; }

decoding copy_stored(compressed_input& in, const decoded_output& out) {
  return whole_if(each_block(in, [&](std::string_view block) { return out(block.data(), block.size()); }), true);
}

#ifdef VEXA_HAVE_ISAL
// ISA-L's inflate, which decodes a deflated member in a third of zlib's
// time, on the raw deflate that a member holds.
decoding inflate_deflated(compressed_input& in, const decoded_output& out) {
  const auto inflater = std::make_unique<inflate_state>();
  isal_inflate_init(inflater.get());
  inflater->crc_flag = ISAL_DEFLATE;
  std::vector<char> decoded(block_size);
  bool ended = false;
  const bool read = each_block(in, [&](std::string_view block) {
    inflate_state& state = *inflater;
    state.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(block.data()));
    state.avail_in = static_cast<std::uint32_t>(block.size());
    do {
      state.next_out = reinterpret_cast<std::uint8_t*>(decoded.data());
      state.avail_out = static_cast<std::uint32_t>(decoded.size());
      if (isal_inflate(&state) != ISAL_DECOMP_OK) return false;
      ended = state.block_state == ISAL_BLOCK_FINISH;
      if (!out(decoded.data(), decoded.size() - state.avail_out)) return false;
    } while (!ended && (state.avail_in > 0 || state.avail_out == 0));
    return true;
  });
  return whole_if(read, ended);
}
#else
struct inflate_stream {
  z_stream stream{};
  bool ready = inflateInit2(&stream, -15) == Z_OK;  // raw deflate, as a member holds it
  inflate_stream() = default;
  inflate_stream(const inflate_stream&) = delete;
  inflate_stream& operator=(const inflate_stream&) = delete;
  ~inflate_stream() {
    if (ready) inflateEnd(&stream);
  }
};

decoding inflate_deflated(compressed_input& in, const decoded_output& out) {
  inflate_stream inflater;
  if (!inflater.ready) return decoding::broken;
  std::vector<char> decoded(block_size);
  int last = Z_OK;
  const bool read = each_block(in, [&](std::string_view block) {
    z_stream& stream = inflater.stream;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    stream.avail_in = static_cast<uInt>(block.size());
    while (stream.avail_in > 0 && last != Z_STREAM_END) {
      stream.next_out = reinterpret_cast<Bytef*>(decoded.data());
      stream.avail_out = static_cast<uInt>(decoded.size());
      last = inflate(&stream, Z_NO_FLUSH);
      if (last != Z_OK && last != Z_STREAM_END) return false;
      if (!out(decoded.data(), decoded.size() - stream.avail_out)) return false;
    }
    return true;
  });
  return whole_if(read, last == Z_STREAM_END);
}
#endif

struct bzip2_stream {
  bz_stream stream{};
  bool ready = BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK;
  bzip2_stream() = default;
  bzip2_stream(const bzip2_stream&) = delete;
  bzip2_stream& operator=(const bzip2_stream&) = delete;
  ~bzip2_stream() {
    if (ready) BZ2_bzDecompressEnd(&stream);
  }
};

decoding decompress_bzip2(compressed_input& in, const decoded_output& out) {
  bzip2_stream bzip2;
  if (!bzip2.ready) return decoding::broken;
  std::vector<char> decoded(block_size);
  int last = BZ_OK;
  const bool read = each_block(in, [&](std::string_view block) {
    bz_stream& stream = bzip2.stream;
    stream.next_in = const_cast<char*>(block.data());
    stream.avail_in = static_cast<unsigned>(block.size());
    while (stream.avail_in > 0 && last != BZ_STREAM_END) {
      stream.next_out = decoded.data();
      stream.avail_out = static_cast<unsigned>(decoded.size());
      last = BZ2_bzDecompress(&stream);
      if (last != BZ_OK && last != BZ_STREAM_END) return false;
      if (!out(decoded.data(), decoded.size() - stream.avail_out)) return false;
    }
    return true;
  });
  return whole_if(read, last == BZ_STREAM_END);
}

struct stream_freer {
  void operator()(ZSTD_DStream* stream) const noexcept { ZSTD_freeDStream(stream); }
};

decoding decompress_zstd(compressed_input& in, const decoded_output& out) {
  const std::unique_ptr<ZSTD_DStream, stream_freer> stream(ZSTD_createDStream());
  if (!stream) return decoding::broken;
  std::vector<char> decoded(ZSTD_DStreamOutSize());
  std::size_t last = 0;  // what the last call asked for: 0 once a frame is whole
  const bool read = each_block(in, [&](std::string_view block) {
    ZSTD_inBuffer input{block.data(), block.size(), 0};
    while (input.pos < input.size) {
      ZSTD_outBuffer output{decoded.data(), decoded.size(), 0};
      last = ZSTD_decompressStream(stream.get(), &output, &input);
      if (ZSTD_isError(last)) return false;
      if (!out(decoded.data(), output.pos)) return false;
    }
    return true;
  });
  return whole_if(read, last == 0);
}

struct lzma_stream_holder {
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_stream_holder() = default;
  lzma_stream_holder(const lzma_stream_holder&) = delete;
  lzma_stream_holder& operator=(const lzma_stream_holder&) = delete;
  ~lzma_stream_holder() { lzma_end(&stream); }
};

struct options_freer {
  void operator()(void* options) const noexcept { std::free(options); }
};

constexpr std::uint64_t mib = std::uint64_t{1} << 20;
// The largest dictionary a member is given, as xz's encoder allows.
constexpr std::uint64_t largest_dictionary = 1536 * mib;

// `size` rounded up to a power of two, at least liblzma's least dictionary
// and at most one past the largest.
std::uint64_t rounded_up(std::uint64_t size) {
  return std::bit_ceil(std::clamp<std::uint64_t>(size, LZMA_DICT_SIZE_MIN, 2 * largest_dictionary));
}

// The dictionary a member of `size` bytes can use.
std::uint64_t dictionary_used(std::uint64_t asked, std::uint64_t size) { return std::min(asked, rounded_up(size)); }

// LZMA1 from its properties, its dictionary no larger than the member's
// data; false where even that is more than any member needs.
bool start_lzma(lzma_stream& stream, std::string_view properties, std::uint64_t size) {
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(properties.data()),
                             properties.size()) != LZMA_OK)
    return false;
  const std::unique_ptr<void, options_freer> held(filters[0].options);
  auto& options = *static_cast<lzma_options_lzma*>(filters[0].options);
  const std::uint64_t dictionary = dictionary_used(options.dict_size, size);
  if (dictionary > largest_dictionary) return false;
  options.dict_size = static_cast<std::uint32_t>(dictionary);
  if (lzma_raw_decoder_memusage(filters) > lzma_memory_limit(size)) return false;
  return lzma_raw_decoder(&stream, filters) == LZMA_OK;
}

// Runs `stream` over `block`, passing on what it decodes; false on a fault.
// `ended` is set at the stream's end, or where `size` bytes are out.
bool run_lzma(lzma_stream& stream, std::string_view block, std::uint64_t size, std::uint64_t& done,
              std::vector<char>& decoded, const decoded_output& out, bool& ended) {
  stream.next_in = reinterpret_cast<const std::uint8_t*>(block.data());
  stream.avail_in = block.size();
  while (!ended && (stream.avail_in > 0 || stream.avail_out == 0)) {
    stream.next_out = reinterpret_cast<std::uint8_t*>(decoded.data());
    stream.avail_out = decoded.size();
    const lzma_ret result = lzma_code(&stream, LZMA_RUN);
    if (result != LZMA_OK && result != LZMA_STREAM_END) return false;
    const std::size_t got = decoded.size() - stream.avail_out;
    done += got;
    if (!out(decoded.data(), got)) return false;
    ended = result == LZMA_STREAM_END || done == size;
  }
  return true;
}

// A member's LZMA data: the version of the SDK that wrote it (2 bytes),
// the size of the properties (2) and the properties, then the raw LZMA1
// stream, with an end marker where flag 0x02 says so, else ending with the
// member's size.
decoding decompress_lzma(compressed_input& in, std::uint64_t size, const decoded_output& out) {
  lzma_stream_holder holder;
  std::string head;  // the version and the properties, until whole
  bool started = false;
  bool ended = false;
  std::uint64_t done = 0;
  std::vector<char> decoded(block_size);
  const bool read = each_block(in, [&](std::string_view block) {
    if (!started) {
      const std::size_t before = head.size();
      head.append(block);
      if (head.size() < 4 || head.size() < 4 + little_endian(head, 2, 2)) return true;
      const std::size_t properties = little_endian(head, 2, 2);
      if (!start_lzma(holder.stream, std::string_view(head).substr(4, properties), size)) return false;
      started = true;
      block.remove_prefix(4 + properties - before);
    }
    return run_lzma(holder.stream, block, size, done, decoded, out, ended);
  });
  return whole_if(read, started && (ended || done == size));
}

// An xz stream whole, its own checks liblzma's, in no more memory than
// the member can need.
decoding decompress_xz(compressed_input& in, std::uint64_t size, const decoded_output& out) {
  lzma_stream_holder holder;
  if (lzma_stream_decoder(&holder.stream, lzma_memory_limit(size), 0) != LZMA_OK) return decoding::broken;
  bool ended = false;
  std::uint64_t done = 0;
  std::vector<char> decoded(block_size);
  const bool read = each_block(in, [&](std::string_view block) {
    // Its size reached, a stream still wants its index and footer.
    bool at_size = false;
    if (!run_lzma(holder.stream, block, UINT64_MAX, done, decoded, out, at_size)) return false;
    ended = at_size;
    return true;
  });
  return whole_if(read, ended);
}

}  // namespace

std::uint64_t lzma_memory_limit(std::uint64_t size) {
  const std::uint64_t dictionary = std::min(largest_dictionary, std::max(64 * mib, rounded_up(size)));
  // The state beside the dictionary: its probabilities (up to 6 MiB where
  // lc + lp is 12), the buffers.
  return dictionary + 16 * mib;
}

std::uint32_t crc32_continued(std::uint32_t crc, const char* bytes, std::size_t size) {
#ifdef VEXA_HAVE_ISAL
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(bytes), size);
#else
  for (std::size_t done = 0; done < size;) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(size - done, 1u << 30));
    crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(bytes + done), part));
    done += part;
  }
  return crc;
#endif
}

decoding decode_method(std::uint16_t method, compressed_input& in, std::uint64_t size, const decoded_output& out) {
  switch (method) {
    case stored_method:
      return copy_stored(in, out);
    case deflated_method:
      return inflate_deflated(in, out);
    case bzip2_method:
      return decompress_bzip2(in, out);
    case lzma_method:
      return decompress_lzma(in, size, out);
    case zstd_method:
      return decompress_zstd(in, out);
    case xz_method:
      return decompress_xz(in, size, out);
    default:
      return decoding::unsupported;
  }
}
