/*
 * Encrypts a member's data and adjusts what its headers say about it. start_cipher makes the bytes
 * that go before the data and leaves the cipher ready for the first data byte; encrypt_held runs a
 * whole in-memory member through it, and describe_encrypted then accounts for the added framing.
 * Randomness comes from the kernel, and a failure to get it stops the encryption.
 */
#include "member_cipher.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>

#include "vexa/zip/zip_fields.hpp"

namespace {

// getrandom may return fewer bytes than asked or be interrupted, hence the loop.
bool random_fill(char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::getrandom(bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::size_t framing_of(archive_encryption kind) {
  if (kind == archive_encryption::aes) return aes_framing;
  return kind == archive_encryption::zip_crypto ? zip_crypto_header_size : 0;
}

std::optional<data_cipher> start_cipher(const member_encryption& encryption, std::uint32_t crc) {
  data_cipher cipher{.kind = encryption.kind, .keys = {}, .aes = nullptr, .head = {}};
  if (encryption.kind == archive_encryption::aes) {
    std::string salt(aes_salt_size(aes_strength), '\0');
    if (!random_fill(salt.data(), salt.size())) return std::nullopt;
    cipher.aes = std::make_unique<aes_stream>(encryption.password, salt, aes_strength);
    const auto verifier = cipher.aes->verifier();
    cipher.head = salt + std::string(verifier.data(), verifier.size());
    return cipher;
  }
  // Any kind but AES lands here, so callers must keep unencrypted members away.
  cipher.head.resize(zip_crypto_header_size);
  if (!random_fill(cipher.head.data(), cipher.head.size() - 1)) return std::nullopt;
  // A CRC of 0x12345678 gives the check byte 0x12.
  cipher.head.back() = static_cast<char>(crc >> 24);
  cipher.keys = zip_crypto_for(encryption.password);
  // Encrypting the header also advances the keys, and the data must continue from that state.
  zip_crypto_encrypt(cipher.keys, cipher.head.data(), cipher.head.size());
  return cipher;
}

// A held member's data encrypted where it lies, framed.
bool encrypt_held(const member_encryption& encryption, const member_data& data, std::string& held) {
  std::optional<data_cipher> cipher = start_cipher(encryption, data.crc);
  if (!cipher) return false;
  // Must precede tail(), since AES's code covers the encrypted bytes.
  cipher->encrypt(held.data(), held.size());
  held = cipher->head + held + cipher->tail();
  return true;
}

// The headers' account of an encrypted member's data.
void describe_encrypted(archive_encryption kind, member_data& data) {
  // Adds to the size on each call, so call it once: 100 bytes under ZipCrypto's 12-byte header
  // become 112.
  data.compressed_size += framing_of(kind);
  if (kind != archive_encryption::aes) return;
  // AE-2: the CRC is not kept, the authentication code stands for it.
  const std::array<char, 11> field = aes_field_bytes({.version = 2, .strength = aes_strength, .method = data.method});
  data.encryption_field.assign(field.data(), field.size());
  // The field above has to save the real compression method before this overwrites it.
  data.method = aes_method;
  data.crc = 0;
}
