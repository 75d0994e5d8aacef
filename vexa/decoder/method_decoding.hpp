// The compression methods of ZIP members that vexa decodes with the
// libraries made for them: stored, deflated (zlib), bzip2 (libbz2), LZMA
// and xz (liblzma), zstd (libzstd). The decoder alone links them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "vexa/zip/zip_fields.hpp"

// A member's compressed bytes, decrypted, a block at a time.
class compressed_input {
 public:
  virtual ~compressed_input() = default;
  // The next block, empty at their end; false where they cannot be read.
  virtual bool next(std::string_view& block) = 0;
};

// Takes decoded bytes; false stops the decoding (a write that failed,
// more bytes than the member holds).
using decoded_output = std::function<bool(const char*, std::size_t)>;

enum class decoding {
  whole,        // the data ended where the method says it ends
  broken,       // damaged data, or the output stopped
  unsupported,  // a method not decoded here
};

// Decodes the data of a member of `method` whose entry gives `size`
// decoded bytes. Where the method has no end of its own (LZMA without its
// end marker), `size` bytes out make it whole.
decoding decode_method(std::uint16_t method, compressed_input& in, std::uint64_t size, const decoded_output& out);

// The memory liblzma may take for a member of `size` decoded bytes: a
// dictionary larger than the data is never used, so a header that asks
// for more is not taken at its word; but encoders write their preset's
// dictionary whatever the size (64 MiB at xz's -9), and no member needs
// more than 1.5 GiB, the largest dictionary xz writes.
std::uint64_t lzma_memory_limit(std::uint64_t size);

// The CRC-32 of `size` bytes continued from `crc`, that of what came
// before (0 at the start): ISA-L's where it is there, which takes a
// tenth of zlib's time on a large member, else zlib's.
std::uint32_t crc32_continued(std::uint32_t crc, const char* bytes, std::size_t size);
