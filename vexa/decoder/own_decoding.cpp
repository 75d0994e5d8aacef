/*
 * Finds an entry in a ZIP's central directory and writes its data out, decrypting and
 * decompressing on the way. find_entry and entry_at copy an entry into a found_entry.
 * decode_itself then locates the data, has decrypt_from check the password and narrow the range to
 * the compressed bytes, and hands that compressed_source to the routine for its method. Each
 * routine pulls blocks through read_compressed and pushes output through decoded_so_far, which
 * keeps the running CRC, size and write status. The totals are held against the entry once the
 * routine is done, as is the authentication code of AES.
 */
#include "own_decoding.hpp"

#include <lzma.h>
#include <sys/stat.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "lib/file_facts.hpp"
#include "lib/positioned_io.hpp"
#include "vexa/status.hpp"
#include "vexa/zip/zip_ciphers.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

constexpr std::uint16_t stored_method = 0;
constexpr std::uint16_t deflated_method = 8;
constexpr std::uint16_t lzma_method = 14;
constexpr std::size_t block_size = 1 << 16;

struct stream_freer {
  void operator()(ZSTD_DStream* stream) const noexcept { ZSTD_freeDStream(stream); }
};

// Not copyable, because zlib's internal state points back at the z_stream it was set up with, and
// both copies would end it.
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

int write_status(int error) { return is_disk_full(error) ? decoder_status::disk_full : decoder_status::write_failed; }

// What has gone out, and whether it is the member whole.
struct decoded_so_far {
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t size = 0;
  int status = decoder_status::decoded;

  // The size is counted and checked before anything is written, so a member that unpacks to more
  // than its entry declares stops without the excess block reaching `out`. False tells the caller
  // to stop, and `status` says why.
  bool pass_on(int out, const char* bytes, std::size_t count, std::uint64_t limit) {
    size += count;
    if (size > limit) {
      status = decoder_status::undecodable;
      return false;
    }
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(count));
    if (write_all(out, bytes, count)) return true;
    status = write_status(errno);
    return false;
  }
};

// A member's compressed bytes: `size` of them from `at`, decrypted a block
// at a time where the member is encrypted.
struct compressed_source {
  int fd;
  std::uint64_t at;
  std::uint64_t size;
  // Empty for a member that is not encrypted. Its state advances with each block, so blocks must
  // be passed in order and once each.
  std::function<void(char*, std::size_t)> decrypt;
};

// Feeds the member's compressed bytes to `step`, a block at a time; false
// where they cannot be read or `step` fails.
template <typename Step>
bool read_compressed(const compressed_source& source, Step&& step) {
  std::vector<char> in(block_size);
  for (std::uint64_t read = 0; read < source.size;) {
    // The last block is cut to what remains: 70000 bytes come as 65536 and then 4464. A source of
    // size 0 never calls `step` at all.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), source.size - read));
    if (!read_exactly_at(source.fd, in.data(), want, source.at + read)) return false;
    read += want;
    if (source.decrypt) source.decrypt(in.data(), want);
    if (!step(in.data(), want)) return false;
  }
  return true;
}

bool copy_stored(const compressed_source& source, const directory_entry& entry, int out, decoded_so_far& done) {
  return read_compressed(source, [&](const char* bytes, std::size_t count) {
    return done.pass_on(out, bytes, count, entry.uncompressed_size);
  });
}

// Whole only if the deflate stream reached its own end mark; input that runs out earlier leaves
// `last` at Z_OK.
bool inflate_deflated(const compressed_source& source, const directory_entry& entry, int out, decoded_so_far& done) {
  inflate_stream inflater;
  if (!inflater.ready) return false;
  std::vector<char> decoded(block_size);
  int last = Z_OK;
  const bool read = read_compressed(source, [&](const char* bytes, std::size_t count) {
    z_stream& stream = inflater.stream;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    stream.avail_in = static_cast<uInt>(count);
    // Once the stream has ended, later blocks are ignored but still return true, so
    // read_compressed goes on and an AES member's remaining bytes are decrypted as well before its
    // code is compared.
    while (stream.avail_in > 0 && last != Z_STREAM_END) {
      stream.next_out = reinterpret_cast<Bytef*>(decoded.data());
      stream.avail_out = static_cast<uInt>(decoded.size());
      last = inflate(&stream, Z_NO_FLUSH);
      if (last != Z_OK && last != Z_STREAM_END) return false;
      if (!done.pass_on(out, decoded.data(), decoded.size() - stream.avail_out, entry.uncompressed_size)) return false;
    }
    return true;
  });
  return read && last == Z_STREAM_END;
}

bool decompress_zstd(const compressed_source& source, const directory_entry& entry, int out, decoded_so_far& done) {
  const std::unique_ptr<ZSTD_DStream, stream_freer> stream(ZSTD_createDStream());
  if (!stream) return false;
  std::vector<char> decoded(ZSTD_DStreamOutSize());
  std::size_t last = 0;  // what the last call asked for: 0 once a frame is whole
  const bool read = read_compressed(source, [&](const char* bytes, std::size_t count) {
    ZSTD_inBuffer input{bytes, count, 0};
    // A call that finishes a frame returns 0, and the next one starts another, so frames that
    // follow each other are decoded as one output.
    while (input.pos < input.size) {
      ZSTD_outBuffer output{decoded.data(), decoded.size(), 0};
      last = ZSTD_decompressStream(stream.get(), &output, &input);
      if (ZSTD_isError(last)) return false;
      if (!done.pass_on(out, decoded.data(), output.pos, entry.uncompressed_size)) return false;
    }
    return true;
  });
  return read && last == 0;
}

}  // namespace

bool decodes_itself(std::uint16_t method) {
  // AES counts here although it is no compression: the real method is known only from the extra
  // field, and decode_itself tests that one later.
  return method == stored_method || method == deflated_method || method == zstd_method || method == lzma_method ||
         method == aes_method;
}

namespace {

// Copies what must outlive the directory buffer: the name, the extra field and the time, which is
// taken from the raw record before the views are cleared.
found_entry held_entry(const directory_entry& entry, std::uint64_t uncounted) {
  found_entry found{std::string(entry.name), entry, uncounted, std::string(entry.extra),
                    static_cast<std::uint16_t>(little_endian(entry.record, central_time_at, 2))};
  // These views would dangle once the buffer is gone; readers of a found_entry use its own `name`
  // and `extra` instead.
  found.entry.record = found.entry.name = {};
  found.entry.extra = found.entry.comment = {};
  return found;
}

}  // namespace

std::optional<found_entry> find_entry(int archive_fd, std::string_view name) {
  struct stat about {};
  if (::fstat(archive_fd, &about) != 0) return std::nullopt;
  std::optional<found_entry> found;
  const auto extent =
      walk_central_directory(archive_fd, static_cast<std::uint64_t>(about.st_size), [&](const directory_entry& entry) {
        // The walk goes on after a match, so the test of `found` is what keeps the first of
        // several entries with one name. The 0 is a placeholder, as the extent is known only when
        // the walk returns.
        if (!found && entry.name == name) found = held_entry(entry, 0);
      });
  if (!extent || !found) return std::nullopt;
  found->uncounted = extent->uncounted;
  return found;
}

std::optional<found_entry> entry_at(int archive_fd, std::uint64_t header_at) {
  struct stat about {};
  if (::fstat(archive_fd, &about) != 0) return std::nullopt;
  const auto directory = directory_reader::open(archive_fd, static_cast<std::uint64_t>(about.st_size));
  if (!directory) return std::nullopt;
  // Declared out here so that it lives until held_entry has made its copies.
  std::string held;
  const std::optional<directory_entry> entry = read_entry_at(archive_fd, directory->extent(), header_at, held);
  if (!entry) return std::nullopt;
  return held_entry(*entry, directory->extent().uncounted);
}

// A member's LZMA data: the version of the SDK that wrote it (2 bytes),
// the size of the properties (2) and the properties, then the raw LZMA1
// stream, with an end marker where flag 0x02 says so, else ending with the
// member's size.
struct lzma_stream_holder {
  lzma_stream stream = LZMA_STREAM_INIT;
  lzma_stream_holder() = default;
  lzma_stream_holder(const lzma_stream_holder&) = delete;
  lzma_stream_holder& operator=(const lzma_stream_holder&) = delete;
  ~lzma_stream_holder() { lzma_end(&stream); }
};

bool start_lzma(lzma_stream& stream, std::string_view properties) {
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(properties.data()),
                             properties.size()) != LZMA_OK)
    return false;
  const lzma_ret started = lzma_raw_decoder(&stream, filters);
  // The options were allocated by lzma_properties_decode with the default allocator, so free
  // matches it, and the decoder no longer needs them once it is set up.
  std::free(filters[0].options);
  return started == LZMA_OK;
}

bool decompress_lzma(const compressed_source& source, const directory_entry& entry, int out, decoded_so_far& done) {
  lzma_stream_holder holder;
  lzma_stream& stream = holder.stream;
  std::string head;  // the version and the properties, until whole
  bool started = false;
  bool ended = false;
  std::vector<char> decoded(block_size);
  const bool read = read_compressed(source, [&](const char* bytes, std::size_t count) {
    if (!started) {
      const std::size_t before = head.size();
      head.append(bytes, count);
      // The properties' size sits at offset 2, so four bytes are needed before it can be read.
      // Until the head is whole, blocks are only gathered.
      if (head.size() < 4 || head.size() < 4 + little_endian(head, 2, 2)) return true;
      const std::size_t properties = little_endian(head, 2, 2);
      if (!start_lzma(stream, std::string_view(head).substr(4, properties))) return false;
      started = true;
      // How much of this block belonged to the head. With 5 property bytes all in the first block,
      // `before` is 0 and 4 + 5 - 0 = 9 bytes are skipped.
      const std::size_t used = 4 + properties - before;
      bytes += used;
      count -= used;
    }
    stream.next_in = reinterpret_cast<const std::uint8_t*>(bytes);
    stream.avail_in = count;
    // A full output buffer may leave decoded bytes inside the decoder after the input is used up,
    // so avail_out == 0 asks for another round. It is 0 at the start too, which gives a first
    // round even when the head used up the block.
    while (!ended && (stream.avail_in > 0 || stream.avail_out == 0)) {
      stream.next_out = reinterpret_cast<std::uint8_t*>(decoded.data());
      stream.avail_out = decoded.size();
      const lzma_ret result = lzma_code(&stream, LZMA_RUN);
      if (result != LZMA_OK && result != LZMA_STREAM_END) return false;
      if (!done.pass_on(out, decoded.data(), decoded.size() - stream.avail_out, entry.uncompressed_size)) return false;
      // Without an end marker the decoder cannot tell that it is done, so reaching the declared
      // size ends the stream as well.
      ended = result == LZMA_STREAM_END || done.size == entry.uncompressed_size;
    }
    return true;
  });
  return read && started && (ended || done.size == entry.uncompressed_size);
}

namespace {

// What an encrypted member's data holds before and after its compressed
// bytes, and how they are decrypted: the password checked first, by the
// check byte of ZipCrypto or the verifier of AES.
struct decryption {
  int status = decoder_status::decoded;  // wrong_password where the check fails
  std::uint16_t method = 0;              // of the data inside
  bool crc_kept = true;                  // AE-2 writes none
  zip_crypto zip_crypto_keys{};
  std::unique_ptr<aes_stream> aes;
};

// Fills `how`, which the source's decryption then refers to, so it must
// stay where it is.
void decrypt_from(int fd, const found_entry& member, std::string_view password, compressed_source& source,
                  decryption& how) {
  const directory_entry& entry = member.entry;
  how.method = entry.method;
  if (entry.method == aes_method) {
    const std::optional<aes_field> field = aes_field_of(member.extra);
    const std::size_t salt_size = field ? aes_salt_size(field->strength) : 0;
    // Salt and verifier come before the data and the authentication code after it; all three are
    // counted in the compressed size. Checking against their sum keeps the subtraction below from
    // wrapping.
    const std::size_t framing = salt_size + aes_verifier_size + aes_code_size;
    std::string head(salt_size + aes_verifier_size, '\0');
    if (!field || source.size < framing || !read_exactly_at(fd, head.data(), head.size(), source.at)) {
      how.status = decoder_status::undecodable;
      return;
    }
    how.aes = std::make_unique<aes_stream>(password, std::string_view(head).substr(0, salt_size), field->strength);
    const auto verifier = how.aes->verifier();
    if (std::string_view(verifier.data(), verifier.size()) != std::string_view(head).substr(salt_size)) {
      how.status = decoder_status::wrong_password;
      return;
    }
    // The entry itself says only AES; the method of the data inside stands in the extra field.
    how.method = field->method;
    how.crc_kept = field->version == 1;
    source.at += head.size();
    // Takes off the trailing code too, so `at` + `size` now points at it, which code_matches
    // relies on.
    source.size -= framing;
    source.decrypt = [aes = how.aes.get()](char* bytes, std::size_t size) { aes->decrypt(bytes, size); };
    return;
  }
  std::array<char, zip_crypto_header_size> head{};
  if (source.size < head.size() || !read_exactly_at(fd, head.data(), head.size(), source.at)) {
    how.status = decoder_status::undecodable;
    return;
  }
  how.zip_crypto_keys = zip_crypto_for(password);
  // The header is decrypted even though only its last byte is looked at, because this brings the
  // keys to the state the data needs.
  zip_crypto_decrypt(how.zip_crypto_keys, head.data(), head.size());
  // The last byte of the header is the CRC's high byte, or the time's where
  // the CRC follows the data in a descriptor.
  const auto check = static_cast<unsigned char>(entry.flags & descriptor_flag ? member.dos_time >> 8 : entry.crc >> 24);
  if (static_cast<unsigned char>(head.back()) != check) {
    how.status = decoder_status::wrong_password;
    return;
  }
  source.at += head.size();
  source.size -= head.size();
  // Points into `how`, so the keys carry on from block to block.
  source.decrypt = [keys = &how.zip_crypto_keys](char* bytes, std::size_t size) {
    zip_crypto_decrypt(*keys, bytes, size);
  };
}

// Call it after the data has been read through `source`, whose range decrypt_from has already
// narrowed.
bool code_matches(int fd, const compressed_source& source, aes_stream& aes) {
  std::array<char, aes_code_size> stored{};
  if (!read_exactly_at(fd, stored.data(), stored.size(), source.at + source.size)) return false;
  return aes.code() == stored;
}

}  // namespace

int decode_itself(int archive_fd, const found_entry& member, int out, const std::string_view* password) {
  const directory_entry& entry = member.entry;
  const std::optional<std::uint64_t> data_at = member_data_at(archive_fd, entry.local_offset + member.uncounted);
  if (!data_at) return decoder_status::undecodable;
  compressed_source source{archive_fd, *data_at, entry.compressed_size, {}};
  decryption how;
  how.method = entry.method;
  if (entry.flags & encrypted_flag) {
    if (password == nullptr) return decoder_status::undecodable;
    decrypt_from(archive_fd, member, *password, source, how);
    if (how.status != decoder_status::decoded) return how.status;
  }
  // AES inside AES is turned away by name, since decodes_itself accepts that method.
  if (how.method == aes_method || !decodes_itself(how.method)) return decoder_status::unsupported_method;
  decoded_so_far done;
  bool whole = false;
  if (how.method == stored_method) whole = copy_stored(source, entry, out, done);
  if (how.method == deflated_method) whole = inflate_deflated(source, entry, out, done);
  if (how.method == zstd_method) whole = decompress_zstd(source, entry, out, done);
  if (how.method == lzma_method) whole = decompress_lzma(source, entry, out, done);
  // Comes before the checks on the content, so that a full disk is reported as such and its short
  // output is not taken for a wrong password.
  if (done.status != decoder_status::decoded) return done.status;
  // uLong may be 64 bits wide, hence the mask. Where AE-2 keeps no CRC, the authentication code
  // below does that work.
  const bool crc_right = !how.crc_kept || (done.crc & 0xffffffffUL) == entry.crc;
  const bool right = whole && done.size == entry.uncompressed_size && crc_right;
  if (how.aes && !code_matches(archive_fd, source, *how.aes)) return decoder_status::undecodable;
  // Where ZipCrypto's one check byte let a wrong password through, the
  // CRC tells.
  if (!right && (entry.flags & encrypted_flag) && !how.aes) return decoder_status::wrong_password;
  return right ? decoder_status::decoded : decoder_status::undecodable;
}
