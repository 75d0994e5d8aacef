/*
 * Turns a password into keystreams that encrypt or decrypt a ZIP member's bytes in place, and
 * reads and writes the extra field that describes the AES kind. Both ciphers carry state from call
 * to call, so a member's bytes must pass through one object in order, in pieces of whatever size.
 * The ZipCrypto keys move on with each plain byte; the AES keystream depends on a block counter
 * alone, while an HMAC gathers the encrypted bytes beside it.
 */
#include "zip_ciphers.hpp"

#include <nettle/aes.h>
#include <nettle/nettle-meta.h>
#include <nettle/pbkdf2.h>
#include <string.h>

#include "vexa/zip/crc32.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

// Each key is computed from the one just updated, so the three lines cannot change places.
void turn_keys(zip_crypto& cipher, unsigned char plain) {
  cipher.keys[0] = crc32_step(cipher.keys[0], plain);
  cipher.keys[1] = (cipher.keys[1] + (cipher.keys[0] & 0xff)) * 134775813u + 1;
  cipher.keys[2] = crc32_step(cipher.keys[2], static_cast<unsigned char>(cipher.keys[1] >> 24));
}

unsigned char keystream_byte(const zip_crypto& cipher) {
  // At most 16 bits each, the factors cannot overflow 32 bits. Keys[2] of 0x34567890 gives t =
  // 0x7892, and 0x7892 * 0x7893 yields the byte 0xab.
  const std::uint32_t t = (cipher.keys[2] | 2) & 0xffff;
  return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
}

// PBKDF2's iterations, as the format fixes them.
constexpr unsigned aes_iterations = 1000;

const nettle_cipher& aes_of(std::uint8_t strength) {
  if (strength == 1) return nettle_aes128;
  if (strength == 2) return nettle_aes192;
  return nettle_aes256;
}

}  // namespace

zip_crypto zip_crypto_for(std::string_view password) {
  zip_crypto cipher{{0x12345678u, 0x23456789u, 0x34567890u}};
  for (const char c : password) turn_keys(cipher, static_cast<unsigned char>(c));
  return cipher;
}

void zip_crypto_decrypt(zip_crypto& cipher, char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto plain = static_cast<unsigned char>(static_cast<unsigned char>(bytes[i]) ^ keystream_byte(cipher));
    turn_keys(cipher, plain);
    bytes[i] = static_cast<char>(plain);
  }
}

void zip_crypto_encrypt(zip_crypto& cipher, char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto plain = static_cast<unsigned char>(bytes[i]);
    // Taken before the keys turn: decryption has only the earlier plain bytes to go by.
    const unsigned char stream = keystream_byte(cipher);
    turn_keys(cipher, plain);
    bytes[i] = static_cast<char>(plain ^ stream);
  }
}

std::optional<aes_field> aes_field_of(std::string_view extra) {
  std::optional<aes_field> found;
  for_each_extra_field(extra, [&](std::uint16_t id, std::size_t, std::string_view data) {
    // Seven bytes: version, "AE", strength, method. A field that fails a check is passed over, and
    // the first that passes wins.
    if (found || id != aes_field_id || data.size() < 7 || data.substr(2, 2) != "AE") return;
    const auto strength = static_cast<std::uint8_t>(data[4]);
    if (strength < 1 || strength > 3) return;
    found = aes_field{static_cast<std::uint16_t>(little_endian(data, 0, 2)), strength,
                      static_cast<std::uint16_t>(little_endian(data, 5, 2))};
  });
  return found;
}

std::array<char, 11> aes_field_bytes(const aes_field& field) {
  std::array<char, 11> bytes{};
  const auto put = [&](std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
  };
  put(0, aes_field_id);
  // The size counts the data alone, without the 4 bytes of id and size: 11 - 4.
  put(2, 7);
  put(4, field.version);
  bytes[6] = 'A';
  bytes[7] = 'E';
  bytes[8] = static_cast<char>(field.strength);
  put(9, field.method);
  return bytes;
}

aes_stream::aes_stream(std::string_view password, std::string_view salt, std::uint8_t strength)
    : cipher_(&aes_of(strength)) {
  // The derived bytes are split into cipher key, HMAC key and verifier: for strength 1, bytes
  // 0-15, 16-31 and 32-33.
  const nettle_cipher& aes = aes_of(strength);
  const std::size_t key_size = aes.key_size;
  std::array<std::uint8_t, 2 * 32 + aes_verifier_size> keys{};
  pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()), aes_iterations, salt.size(),
                   reinterpret_cast<const std::uint8_t*>(salt.data()), 2 * key_size + aes_verifier_size, keys.data());
  cipher_context_.resize(aes.context_size);
  aes.set_encrypt_key(cipher_context_.data(), keys.data());
  hmac_sha1_set_key(&mac_, key_size, keys.data() + key_size);
  verifier_ = {static_cast<char>(keys[2 * key_size]), static_cast<char>(keys[2 * key_size + 1])};
  ::explicit_bzero(keys.data(), keys.size());
}

aes_stream::~aes_stream() {
  ::explicit_bzero(cipher_context_.data(), cipher_context_.size());
  ::explicit_bzero(&mac_, sizeof mac_);
  ::explicit_bzero(keystream_.data(), keystream_.size());
}

void aes_stream::apply_keystream(char* bytes, std::size_t size) {
  const nettle_cipher& aes = *static_cast<const nettle_cipher*>(cipher_);
  for (std::size_t i = 0; i < size; ++i) {
    // used_ starts at 16, so the first byte raises the counter to 1 before a block is made; a
    // block partly used serves the next call.
    if (used_ == keystream_.size()) {
      for (std::uint8_t& digit : counter_) {
        // Carries into the next byte only on a wrap: after ff 00 comes 00 01.
        if (++digit != 0) break;
      }
      aes.encrypt(cipher_context_.data(), keystream_.size(), keystream_.data(), counter_.data());
      used_ = 0;
    }
    bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ keystream_[used_++]);
  }
}

void aes_stream::decrypt(char* bytes, std::size_t size) {
  // The code covers encrypted bytes, which the next line overwrites.
  hmac_sha1_update(&mac_, size, reinterpret_cast<const std::uint8_t*>(bytes));
  apply_keystream(bytes, size);
}

void aes_stream::encrypt(char* bytes, std::size_t size) {
  apply_keystream(bytes, size);
  hmac_sha1_update(&mac_, size, reinterpret_cast<const std::uint8_t*>(bytes));
}

std::array<char, aes_code_size> aes_stream::code() {
  std::array<char, aes_code_size> code{};
  // Takes the first 10 of SHA-1's 20 bytes. Nettle then resets the HMAC for a new message, so call
  // this once, after the last byte.
  hmac_sha1_digest(&mac_, code.size(), reinterpret_cast<std::uint8_t*>(code.data()));
  return code;
}
