// The two encryptions of ZIP members: ZipCrypto, the format's own, which
// unzip 6.0 opens, and WinZip's AES (method 99, extra field 0x9901), which
// 7-Zip and WinZip write. AES, PBKDF2 and HMAC are nettle's; what is here is
// the format's framing of them.
#pragma once

#include <nettle/hmac.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vexa/zip/zip_fields.hpp"

// ZipCrypto: a member's data begins with 12 bytes encrypted under the
// keys, the last of them a check byte.
inline constexpr std::size_t zip_crypto_header_size = 12;

struct zip_crypto {
  std::uint32_t keys[3];
};
zip_crypto zip_crypto_for(std::string_view password);
void zip_crypto_decrypt(zip_crypto& cipher, char* bytes, std::size_t size);
void zip_crypto_encrypt(zip_crypto& cipher, char* bytes, std::size_t size);

// What a member's AES field says: AE-1 keeps the CRC, AE-2 (version 2)
// writes 0 for it and relies on the authentication code alone.
struct aes_field {
  std::uint16_t version = 2;
  std::uint8_t strength = 3;  // 1, 2, 3: AES-128, -192, -256
  std::uint16_t method = 0;   // the method of the data inside
};
std::optional<aes_field> aes_field_of(std::string_view extra);
// The field as it is stored, with its header.
std::array<char, 11> aes_field_bytes(const aes_field& field);

inline constexpr std::size_t aes_verifier_size = 2;
inline constexpr std::size_t aes_code_size = 10;
constexpr std::size_t aes_salt_size(std::uint8_t strength) { return 4 + 4 * std::size_t{strength}; }

// AES in counter mode, the counter little-endian from 1, and HMAC-SHA1
// over the encrypted bytes, with keys that PBKDF2 derives from the password
// and the member's salt; the data is framed by the salt and a verifier
// before it and 10 bytes of the code after.
class aes_stream {
 public:
  aes_stream(std::string_view password, std::string_view salt, std::uint8_t strength);
  ~aes_stream();
  aes_stream(const aes_stream&) = delete;
  aes_stream& operator=(const aes_stream&) = delete;

  // What the password gives for the two bytes after the salt.
  std::array<char, aes_verifier_size> verifier() const noexcept { return verifier_; }
  void decrypt(char* bytes, std::size_t size);
  void encrypt(char* bytes, std::size_t size);
  std::array<char, aes_code_size> code();

 private:
  void apply_keystream(char* bytes, std::size_t size);
  std::vector<std::uint8_t> cipher_context_;
  const void* cipher_;  // nettle's description of the AES of that strength
  hmac_sha1_ctx mac_{};
  std::array<std::uint8_t, 16> counter_{};
  std::array<std::uint8_t, 16> keystream_{};
  std::size_t used_ = 16;  // of keystream_
  std::array<char, aes_verifier_size> verifier_{};
};
