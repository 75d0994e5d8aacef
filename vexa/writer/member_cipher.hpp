// How a new member's data is encrypted as it is written, block by block
// in its order, as its archive's members are: ZipCrypto, or WinZip's AES
// (AES-256, AE-2, as 7-Zip writes it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "member_encoding.hpp"
#include "vexa/passwords/zip_ciphers.hpp"

// What encryption puts before a member's data and after it.
constexpr std::size_t aes_strength = 3;  // AES-256, as 7-Zip writes it
constexpr std::size_t aes_framing = aes_salt_size(aes_strength) + aes_verifier_size + aes_code_size;

// What encryption of `kind` puts before a member's data and after it.
std::size_t framing_of(archive_encryption kind);

// The encryption of a member's data, block by block in its order: what goes
// before it (ZipCrypto's header, which ends in the CRC's high byte; AES's
// salt and verifier) and after it (AES's authentication code).
struct data_cipher {
  archive_encryption kind;
  zip_crypto keys{};
  std::unique_ptr<aes_stream> aes;
  std::string head;

  void encrypt(char* bytes, std::size_t size) {
    if (aes)
      aes->encrypt(bytes, size);
    else
      zip_crypto_encrypt(keys, bytes, size);
  }
  std::string tail() {
    if (!aes) return {};
    const auto code = aes->code();
    return std::string(code.data(), code.size());
  }
};

// A cipher of its own for a member whose data's CRC is `crc` (ZipCrypto's
// check byte is its high byte); nullopt where no random bytes can be had.
std::optional<data_cipher> start_cipher(const member_encryption& encryption, std::uint32_t crc);

// A held member's data encrypted where it lies, framed.
bool encrypt_held(const member_encryption& encryption, const member_data& data, std::string& held);

// The headers' account of an encrypted member's data.
void describe_encrypted(archive_encryption kind, member_data& data);
