/*
 * Decodes one member from its directory entry: finds its data, checks the password and strips the
 * encryption's framing, then runs blocks through decryption, the method's decoder and a running
 * CRC and size count to the output. The steps share a data_span, which the decryption setup
 * narrows to the compressed bytes, and a decryption, whose cipher state moves on with each block
 * read. Bytes go out before the final checks of size, CRC, descriptor and authentication code, so
 * the returned status alone tells whether the output is good.
 */
#include "own_decoding.hpp"

#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "lib/file_facts.hpp"
#include "lib/positioned_io.hpp"
#include "vexa/passwords/zip_ciphers.hpp"
#include "vexa/status.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

// A MiB at a time: large members are read and decoded at the speed of
// the page cache so.
constexpr std::size_t block_size = 1 << 20;

int write_status(int error) { return is_disk_full(error) ? decoder_status::disk_full : decoder_status::write_failed; }

// What has gone out, and whether it stays within the member's size.
struct decoded_so_far {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  bool too_long = false;
  bool refused = false;  // the output took no more

  // The size is counted before anything goes out, so a block that crosses the limit is withheld
  // whole: with a limit of 10, blocks of 8 and 4 bytes pass on 8 and set too_long. A decoder may
  // call with no bytes, which is no fault and does not reach the output.
  bool pass_on(const decoded_output& out, const char* bytes, std::size_t count, std::uint64_t limit) {
    size += count;
    if (size > limit) {
      too_long = true;
      return false;
    }
    crc = crc32_continued(crc, bytes, count);
    if (count == 0 || out(bytes, count)) return true;
    refused = true;
    return false;
  }
};

// A member's compressed bytes: `size` of them from `at`, decrypted a block
// at a time where the member is encrypted.
class member_input final : public compressed_input {
 public:
  member_input(int fd, std::uint64_t at, std::uint64_t size, std::function<void(char*, std::size_t)> decrypt)
      : fd_(fd), at_(at), left_(size), decrypt_(std::move(decrypt)) {}

  // At the end `want` is 0, nothing is read and the block is empty, which tells the decoder to
  // stop: 2.5 MiB come as 1, 1 and 0.5 MiB, then an empty block. The view points into the buffer
  // that the next call overwrites. A file that ends too early gives false.
  bool next(std::string_view& block) override {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), left_));
    if (want > 0 && !read_exactly_at(fd_, buffer_.data(), want, at_)) return false;
    at_ += want;
    left_ -= want;
    // Decrypted in place and in file order, since the ciphers carry their state from one block to
    // the next.
    if (decrypt_) decrypt_(buffer_.data(), want);
    block = std::string_view(buffer_.data(), want);
    return true;
  }

 private:
  int fd_;
  std::uint64_t at_;
  std::uint64_t left_;
  std::function<void(char*, std::size_t)> decrypt_;
  std::vector<char> buffer_ = std::vector<char>(block_size);
};

// Where a member's compressed bytes lie, less the encryption's framing.
struct data_span {
  std::uint64_t at = 0;
  std::uint64_t size = 0;
};

// What an encrypted member's data holds before and after its compressed
// bytes, and how they are decrypted: the password checked first, by the
// check byte of ZipCrypto or the verifier of AES.
struct decryption {
  int status = decoder_status::decoded;  // wrong_password where the check fails
  bool crc_kept = true;                  // AE-2 writes none
  zip_crypto zip_crypto_keys{};
  std::unique_ptr<aes_stream> aes;
  // Points at the keys or the stream held above, so this object must stay where it is, and outlive
  // the input that copies the function, until decoding is done.
  std::function<void(char*, std::size_t)> decrypt;
};

// The data is laid out as salt, verifier, compressed bytes, authentication code. With a 16-byte
// salt, a 2-byte verifier and a 10-byte code, 100 bytes of data leave 72 compressed ones, starting
// 18 bytes in.
void decrypt_aes(int fd, const found_entry& member, std::string_view password, data_span& span, decryption& how) {
  const std::optional<aes_field> field = aes_field_of(member.extra);
  const std::size_t salt_size = field ? aes_salt_size(field->strength) : 0;
  const std::size_t framing = salt_size + aes_verifier_size + aes_code_size;
  std::string head(salt_size + aes_verifier_size, '\0');
  if (!field || span.size < framing || !read_exactly_at(fd, head.data(), head.size(), span.at)) {
    how.status = decoder_status::undecodable;
    return;
  }
  how.aes = std::make_unique<aes_stream>(password, std::string_view(head).substr(0, salt_size), field->strength);
  const auto verifier = how.aes->verifier();
  // A wrong password can still match so short a verifier by chance; the authentication code after
  // the data catches that.
  if (std::string_view(verifier.data(), verifier.size()) != std::string_view(head).substr(salt_size)) {
    how.status = decoder_status::wrong_password;
    return;
  }
  how.crc_kept = field->version == 1;
  // The start moves past the head alone while the size loses the code too, so the span's end is
  // where code_matches finds the code.
  span.at += head.size();
  span.size -= framing;
  // A std::function must be copyable, so it takes the bare pointer while `how` keeps the
  // ownership.
  how.decrypt = [aes = how.aes.get()](char* bytes, std::size_t size) { aes->decrypt(bytes, size); };
}

void decrypt_zip_crypto(int fd, const found_entry& member, std::string_view password, data_span& span,
                        decryption& how) {
  std::array<char, zip_crypto_header_size> head{};
  if (span.size < head.size() || !read_exactly_at(fd, head.data(), head.size(), span.at)) {
    how.status = decoder_status::undecodable;
    return;
  }
  how.zip_crypto_keys = zip_crypto_for(password);
  // Decrypting the header also brings the keys to the state that the first compressed byte needs,
  // so it cannot be skipped even where the check is not wanted.
  zip_crypto_decrypt(how.zip_crypto_keys, head.data(), head.size());
  // The last byte of the header is the CRC's high byte, or the time's where
  // the CRC follows the data in a descriptor.
  const directory_entry& entry = member.entry;
  // A CRC of 0x1234ABCD gives 0x12; with the descriptor flag set, a time of 0x6C20 gives 0x6C.
  const auto check = static_cast<unsigned char>(entry.flags & descriptor_flag ? member.dos_time >> 8 : entry.crc >> 24);
  if (static_cast<unsigned char>(head.back()) != check) {
    how.status = decoder_status::wrong_password;
    return;
  }
  span.at += head.size();
  span.size -= head.size();
  how.decrypt = [keys = &how.zip_crypto_keys](char* bytes, std::size_t size) {
    zip_crypto_decrypt(*keys, bytes, size);
  };
}

// To be called after the input has been read through: the stream's code comes from the bytes it
// has decrypted, and one taken earlier would not match.
bool code_matches(int fd, const data_span& span, aes_stream& aes) {
  std::array<char, aes_code_size> stored{};
  if (!read_exactly_at(fd, stored.data(), stored.size(), span.at + span.size)) return false;
  return aes.code() == stored;
}

// Where bit 3 is set, the CRC that the data descriptor after the data
// gives, its signature optional, must be the entry's too.
bool descriptor_agrees(int fd, const directory_entry& entry, std::uint64_t data_end) {
  if (!(entry.flags & descriptor_flag)) return true;
  // Eight bytes hold a signature and the CRC, or the CRC and four bytes that are then ignored.
  std::string bytes(8, '\0');
  if (!read_exactly_at(fd, bytes.data(), bytes.size(), data_end)) return false;
  const std::size_t crc_at = little_endian(bytes, 0, 4) == descriptor_signature ? 4 : 0;
  return little_endian(bytes, crc_at, 4) == entry.crc;
}

decoding decode_data(std::uint16_t method, const member_data& data, compressed_input& in, const decoded_output& out,
                     const other_methods* others) {
  if (decoded_by_library(method)) return decode_method(method, in, data.size, out);
  if (others && others->decodes(method)) return others->decode(data, in, out);
  return decoding::unsupported;
}

}  // namespace

// The name and extra field are copied into strings, and the views in the copied entry are emptied
// so that none outlives the buffer it pointed into. Later code must read `found.name` and
// `found.extra`, not the entry's own.
found_entry held_entry(const directory_entry& entry, std::uint64_t uncounted) {
  found_entry found{std::string(entry.name), entry, uncounted, std::string(entry.extra),
                    static_cast<std::uint16_t>(little_endian(entry.record, central_time_at, 2))};
  found.entry.record = found.entry.name = {};
  found.entry.extra = found.entry.comment = {};
  return found;
}

std::optional<found_entry> entry_at_offset(int archive_fd, std::uint64_t header_at) {
  struct stat about {};
  if (::fstat(archive_fd, &about) != 0) return std::nullopt;
  const auto directory = directory_reader::open(archive_fd, static_cast<std::uint64_t>(about.st_size));
  if (!directory) return std::nullopt;
  std::string held;
  const std::optional<directory_entry> entry = read_entry_at(archive_fd, directory->extent(), header_at, held);
  if (!entry) return std::nullopt;
  return held_entry(*entry, directory->extent().uncounted);
}

// An AES member's entry gives the AES marker as its method; the real one stands in the extra
// field. Empty where that field is missing or unreadable.
std::optional<std::uint16_t> method_inside(const found_entry& member) {
  if (member.entry.method != aes_method) return member.entry.method;
  const std::optional<aes_field> field = aes_field_of(member.extra);
  if (!field) return std::nullopt;
  return field->method;
}

bool decodes_member(const found_entry& member, const other_methods* others) {
  const std::optional<std::uint16_t> method = method_inside(member);
  // An extra field that names the AES marker again gives no real method, so it is refused.
  return method && *method != aes_method && (decoded_by_library(*method) || (others && others->decodes(*method)));
}

// AES has its verifier and code, and ZipCrypto data has its size and CRC to meet; an empty
// ZipCrypto member has just the check byte. Meant to be asked of an encrypted member that has been
// decoded.
bool proves_password(const found_entry& member) {
  return member.entry.method == aes_method || member.entry.uncompressed_size > 0;
}

int decode_itself_to(int archive_fd, const found_entry& member, const decoded_output& out,
                     const std::string_view* password, const other_methods* others) {
  const directory_entry& entry = member.entry;
  if (!decodes_member(member, others)) return decoder_status::unsupported_method;
  const bool encrypted = (entry.flags & encrypted_flag) != 0;
  if (encrypted && password == nullptr) return decoder_status::wrong_password;
  // Offsets in the directory leave out `uncounted` bytes, so a local offset of 100 with 512
  // uncounted means byte 612 of the file.
  const std::optional<std::uint64_t> data_at = member_data_at(archive_fd, entry.local_offset + member.uncounted);
  if (!data_at) return decoder_status::undecodable;
  data_span span{*data_at, entry.compressed_size};
  decryption how;
  if (encrypted && entry.method == aes_method) decrypt_aes(archive_fd, member, *password, span, how);
  if (encrypted && entry.method != aes_method) decrypt_zip_crypto(archive_fd, member, *password, span, how);
  if (how.status != decoder_status::decoded) return how.status;

  // Has a value here, as decodes_member has already returned true for this member.
  const std::uint16_t method = *method_inside(member);
  member_input in(archive_fd, span.at, span.size, how.decrypt);
  decoded_so_far done;
  const decoding decoded = decode_data(
      method, {.method = method, .compressed_size = span.size, .size = entry.uncompressed_size}, in,
      [&](const char* bytes, std::size_t count) { return done.pass_on(out, bytes, count, entry.uncompressed_size); },
      others);
  // Tested first: a refused write also stops the decoder, and would otherwise pass for damaged
  // data or, under ZipCrypto, a wrong password.
  if (done.refused) return decoder_status::write_failed;
  const bool crc_right = !how.crc_kept || done.crc == entry.crc;
  // The descriptor follows the whole data, framing included, so its place comes from the entry's
  // compressed size and not from the narrowed span.
  const bool right = decoded == decoding::whole && !done.too_long && done.size == entry.uncompressed_size &&
                     crc_right && descriptor_agrees(archive_fd, entry, *data_at + entry.compressed_size);
  // Checked even where the data decoded well, so altered AES data is refused although AE-2 gives
  // no CRC to compare.
  if (how.aes && !code_matches(archive_fd, span, *how.aes)) return decoder_status::undecodable;
  // Where ZipCrypto's one check byte let a wrong password through, the
  // data tells.
  if (!right && encrypted && !how.aes) return decoder_status::wrong_password;
  return right ? decoder_status::decoded : decoder_status::undecodable;
}

int decode_itself(int archive_fd, const found_entry& member, int out, const std::string_view* password,
                  const other_methods* others) {
  int error = 0;
  const int status = decode_itself_to(
      archive_fd, member,
      [&](const char* bytes, std::size_t count) {
        if (write_all(out, bytes, count)) return true;
        // Saved at once, since later calls may change errno before the status is worked out.
        error = errno;
        return false;
      },
      password, others);
  return status == decoder_status::write_failed ? write_status(error) : status;
}
