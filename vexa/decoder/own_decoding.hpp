// A member decoded by its entry in the central directory, never by its
// name: its data found through the local header at the entry's offset,
// decrypted where it is encrypted (ZipCrypto or AES), decoded by its
// method (method_decoding.hpp, or `other_methods` that the caller adds),
// and its size and CRC-32 compared with the entry's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "method_decoding.hpp"
#include "vexa/zip/central_directory.hpp"

// An entry of the directory, held beyond the walk that found it.
struct found_entry {
  std::string name;
  directory_entry entry;  // its views cleared
  std::uint64_t uncounted = 0;
  std::string extra;
  std::uint16_t dos_time = 0;  // the modification time, as MS-DOS keeps it
};

// `entry` held, in an archive with `uncounted` bytes before it.
found_entry held_entry(const directory_entry& entry, std::uint64_t uncounted);

// The entry whose central header lies at `header_at` in the archive open
// on `archive_fd`.
std::optional<found_entry> entry_at_offset(int archive_fd, std::uint64_t header_at);

// What a member's data is, once decrypted, for a method decoded elsewhere.
struct member_data {
  std::uint16_t method = 0;
  std::uint64_t compressed_size = 0;  // without the encryption's framing
  std::uint64_t size = 0;
};

// Methods that the caller decodes where method_decoding.hpp does not.
struct other_methods {
  std::function<bool(std::uint16_t)> decodes;
  std::function<decoding(const member_data&, compressed_input&, const decoded_output&)> decode;
};

// The method of the member's data: inside AES, the one its field gives;
// nullopt where an AES member has no field.
std::optional<std::uint16_t> method_inside(const found_entry& member);

// Whether `member` is decoded here, with `others` where given.
bool decodes_member(const found_entry& member, const other_methods* others = nullptr);

// Writes the bytes of `member` of the archive open on `archive_fd` to
// `out`; a decoder_status. An encrypted member needs `password`:
// wrong_password where none is given, where the password's check fails,
// or where ZipCrypto's data does not decode to the entry's CRC; a bad AES
// code is damage. A size or CRC that differs from the entry's (and from
// its data descriptor's, where it has one) is damage.
int decode_itself(int archive_fd, const found_entry& member, int out, const std::string_view* password = nullptr,
                  const other_methods* others = nullptr);

// The same, the bytes given to `out`: write_failed where it takes none.
int decode_itself_to(int archive_fd, const found_entry& member, const decoded_output& out,
                     const std::string_view* password = nullptr, const other_methods* others = nullptr);

// Whether a password that opens `member` is proven: AES's code covers all
// its data, but ZipCrypto's check byte alone passes one wrong password in
// 256, and the CRC of an empty member holds for any.
bool proves_password(const found_entry& member);
