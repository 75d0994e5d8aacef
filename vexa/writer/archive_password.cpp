/*
 * Settles which password an encrypted archive takes by trying candidates on one of its own
 * members. One walk over the table tells how the file members are encrypted; another picks the
 * member to test. A kept password is tried first, then up to three typed ones, and each goes
 * through the same test: find the member's data, read it whole, decrypt it in memory and compare
 * the result with what the archive recorded. The AES and ZipCrypto tests differ only in what they
 * compare.
 */
#include "archive_password.hpp"

#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/positioned_io.hpp"
#include "vexa/passwords/askpass.hpp"
#include "vexa/passwords/password_keyring.hpp"
#include "vexa/zip/zip_ciphers.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

bool is_file_member(const directory_entry& entry) { return !entry.name.ends_with('/'); }

// The member a password is checked against: an AES one where any is,
// whose authentication code covers all its data; else the smallest stored
// or deflated one, whose CRC the check reads; else any.
std::optional<directory_entry> member_to_check(const archive_table& table) {
  std::optional<directory_entry> chosen;
  // Lower wins, and size only breaks ties: a deflated member of 900 bytes beats an LZMA one of 40,
  // and an AES one of 5,000 beats both. Of equals, the first in the table stays.
  const auto rank = [](const directory_entry& entry) {
    if (entry.method == aes_method) return 0;
    return entry.method == 0 || entry.method == 8 ? 1 : 2;
  };
  for_each_entry(table, [&](std::uint64_t, const directory_entry& entry) {
    if (!(entry.flags & encrypted_flag) || !is_file_member(entry)) return;
    if (!chosen || rank(entry) < rank(*chosen) ||
        (rank(entry) == rank(*chosen) && entry.compressed_size < chosen->compressed_size))
      chosen = entry;
  });
  return chosen;
}

// Members above 1 GiB are refused before anything is allocated. The limit also keeps every length
// within zlib's 32-bit counts in the CRC check.
bool read_data(int fd, std::uint64_t at, std::uint64_t size, std::string& bytes) {
  if (size > (std::uint64_t{1} << 30)) return false;
  bytes.resize(static_cast<std::size_t>(size));
  return read_exactly_at(fd, bytes.data(), bytes.size(), at);
}

bool aes_opens(int fd, const directory_entry& entry, std::uint64_t data_at, std::string_view password) {
  const std::optional<aes_field> field = aes_field_of(entry.extra);
  if (!field) return false;
  const std::size_t salt_size = aes_salt_size(field->strength);
  std::string data;
  // This lower bound keeps the subtraction for the body's length from wrapping; a body of zero
  // bytes still passes.
  if (entry.compressed_size < salt_size + aes_verifier_size + aes_code_size ||
      !read_data(fd, data_at, entry.compressed_size, data))
    return false;
  aes_stream stream(password, std::string_view(data).substr(0, salt_size), field->strength);
  const auto verifier = stream.verifier();
  // The verifier is a cheap first test: most wrong passwords stop here, before the body is
  // decrypted.
  if (std::string_view(verifier.data(), verifier.size()) != std::string_view(data).substr(salt_size, 2)) return false;
  // With a 16-byte salt, a 2-byte verifier and a 10-byte code, 128 bytes of data leave a body of
  // 100.
  const std::size_t body = data.size() - salt_size - aes_verifier_size - aes_code_size;
  stream.decrypt(data.data() + salt_size + aes_verifier_size, body);
  // Taken only after the whole body has gone through the stream, since the code covers all of it.
  const auto code = stream.code();
  return std::string_view(code.data(), code.size()) == std::string_view(data).substr(data.size() - aes_code_size);
}

// The CRC of a stored or deflated member's bytes.
std::optional<std::uint32_t> crc_of_plain(std::uint16_t method, std::string_view compressed) {
  if (method == 0)
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(compressed.data()), static_cast<uInt>(compressed.size())));
  z_stream stream{};
  // Negative window bits mean raw deflate, as ZIP stores it, with no zlib header or trailer.
  if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  uLong crc = crc32(0, nullptr, 0);
  std::vector<char> out(1 << 16);
  int last = Z_OK;
  while (last == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    last = inflate(&stream, Z_NO_FLUSH);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size() - stream.avail_out));
    // Input used up with output room to spare means the data ended before its final block; without
    // this a truncated member could not be told from one still going.
    if (last == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) last = Z_DATA_ERROR;
  }
  inflateEnd(&stream);
  if (last != Z_STREAM_END) return std::nullopt;
  return static_cast<std::uint32_t>(crc);
}

bool zip_crypto_opens(int fd, const directory_entry& entry, std::uint64_t data_at, std::string_view password) {
  std::string data;
  if (entry.compressed_size < zip_crypto_header_size || !read_data(fd, data_at, entry.compressed_size, data))
    return false;
  zip_crypto keys = zip_crypto_for(password);
  // The header is decrypted together with the data, because the cipher's keys move on with every
  // byte.
  zip_crypto_decrypt(keys, data.data(), data.size());
  const auto time = static_cast<std::uint16_t>(little_endian(entry.record, central_time_at, 2));
  // With a data descriptor the check byte is the high byte of the time, otherwise that of the CRC:
  // 0x1A2B3C4D gives 0x1A. One byte lets about one wrong password in 256 through, hence the CRC
  // comparison after it.
  const auto check = static_cast<unsigned char>(entry.flags & descriptor_flag ? time >> 8 : entry.crc >> 24);
  if (static_cast<unsigned char>(data[zip_crypto_header_size - 1]) != check) return false;
  if (entry.method != 0 && entry.method != 8) return true;
  const std::optional<std::uint32_t> crc =
      crc_of_plain(entry.method, std::string_view(data).substr(zip_crypto_header_size));
  return crc && *crc == entry.crc;
}

bool opens(const archive_table& table, int fd, const directory_entry& entry, std::string_view password) {
  const std::optional<std::uint64_t> data_at = member_data_at(fd, entry.local_offset + table.uncounted);
  if (!data_at) return false;
  return entry.method == aes_method ? aes_opens(fd, entry, *data_at, password)
                                    : zip_crypto_opens(fd, entry, *data_at, password);
}

constexpr int password_attempts = 3;

}  // namespace

archive_encryption encryption_of(const archive_table& table) {
  bool any_file = false;
  bool all_encrypted = true;
  bool any_aes = false;
  for_each_entry(table, [&](std::uint64_t, const directory_entry& entry) {
    if (!is_file_member(entry)) return;
    any_file = true;
    if (!(entry.flags & encrypted_flag)) all_encrypted = false;
    if (entry.method == aes_method) any_aes = true;
  });
  // Without the test for a file, an archive of folders alone would count as fully encrypted.
  if (!any_file || !all_encrypted) return archive_encryption::none;
  return any_aes ? archive_encryption::aes : archive_encryption::zip_crypto;
}

bool archive_password(const archive_table& table, int archive_fd, const struct stat& archive,
                      std::string_view archive_name, secret& password) {
  const std::optional<directory_entry> checked = member_to_check(table);
  if (!checked || password.empty_room()) return false;
  const std::string identity = archive_identity(archive);
  if (kept_password(identity, password)) {
    if (opens(table, archive_fd, *checked, password.view())) return true;
    // Forgotten before asking, so that a stale password is not tried again next time; this try
    // does not count towards the three.
    forget_password(identity);
  }
  const std::optional<std::string> asker = askpass_program();
  if (!asker) return false;
  const std::string prompt = password_prompt(archive_name);
  for (int asked = 0; asked < password_attempts; ++asked) {
    // No answer ends the asking at once, while a wrong one leads to the next prompt.
    if (!ask_password(*asker, prompt, password)) return false;
    if (opens(table, archive_fd, *checked, password.view())) return true;
  }
  password.resize(0);
  return false;
}
