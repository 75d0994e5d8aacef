// The two ciphers against the archives of real tools: ZipCrypto against
// the members Info-ZIP zip encrypts and unzip opens, WinZip's AES against
// those 7-Zip encrypts and opens, and AES's keys against Python's PBKDF2
// and HMAC.
#include "vexa/passwords/zip_ciphers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <random>
#include <sstream>

#include "hex_text.hpp"
#include "run_program.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

namespace fs = std::filesystem;

// The archivers' own settings, which could change what they write.
run_options tool_options(const fs::path& dir) {
  run_options options;
  options.working_directory = dir;
  options.environment = {"ZIP", "ZIPOPT", "UNZIP", "UNZIPOPT", "LC_ALL=C.UTF-8"};
  return options;
}

std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
  return bytes;
}

// Text of `size` bytes that no cipher block repeats.
std::string sample_text(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += "line " + std::to_string(random()) + '\n';
  text.resize(size);
  return text;
}

// The first member of `zip` as stored, as Python's zipfile finds it.
struct stored_member {
  unsigned flags = 0;
  std::uint32_t crc = 0;
  unsigned dos_time = 0;    // the local header's
  std::string local_extra;  // the local header's extra field
  std::string data;         // what follows the local header, compressed size long
};

stored_member first_member(const fs::path& zip) {
  static constexpr const char* script = R"(import struct, sys, zipfile
info = zipfile.ZipFile(sys.argv[1]).infolist()[0]
with open(sys.argv[1], 'rb') as f:
    f.seek(info.header_offset)
    header = f.read(30)
    name_size, extra_size = struct.unpack('<HH', header[26:30])
    f.read(name_size)
    extra = f.read(extra_size)
    data = f.read(info.compress_size)
print(info.flag_bits, info.CRC, struct.unpack('<H', header[10:12])[0], extra.hex() or '-', data.hex() or '-'))";
  const run_result r = run_program({"python3", "-c", script, zip.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  stored_member member;
  std::string extra, data;
  std::istringstream(r.out) >> member.flags >> member.crc >> member.dos_time >> extra >> data;
  member.local_extra = from_hex(extra);
  member.data = from_hex(data);
  return member;
}

void apply_in_pieces(std::string& bytes, const std::function<void(char*, std::size_t)>& apply) {
  // Sizes that cross AES's 16-byte blocks anywhere, one byte among them.
  static constexpr std::size_t pieces[] = {1, 15, 16, 17, 1000, 4099};
  std::size_t at = 0;
  for (std::size_t next = 0; at < bytes.size(); ++next) {
    const std::size_t size = std::min(pieces[next % std::size(pieces)], bytes.size() - at);
    apply(bytes.data() + at, size);
    at += size;
  }
}

// A password zip is given as it stands: bytes outside ASCII included.
class zip_crypto_member : public testing::TestWithParam<std::string> {};

// unzip's bytes of a member zip encrypted, stored, so that what the keys
// give after the 12-byte header is the file itself.
TEST_P(zip_crypto_member, opens_and_makes_the_bytes_of_info_zip) {
  const temp_dir dir;
  const std::string plain = sample_text(6000, 1);
  write_file(dir / "plain.txt", plain);
  const run_options options = tool_options(dir.path());
  ASSERT_EQ(run_program({"zip", "-q", "-0", "-P", GetParam(), "a.zip", "plain.txt"}, options).exit_code, 0);
  const run_result unzipped = run_program({"unzip", "-p", "-P", GetParam(), "a.zip", "plain.txt"}, options);
  ASSERT_EQ(unzipped.exit_code, 0) << unzipped.err;
  ASSERT_EQ(unzipped.out, plain);

  const stored_member member = first_member(dir / "a.zip");
  ASSERT_TRUE(member.flags & encrypted_flag);
  ASSERT_EQ(member.data.size(), zip_crypto_header_size + plain.size());
  std::string bytes = member.data;
  zip_crypto decrypting = zip_crypto_for(GetParam());
  apply_in_pieces(bytes, [&](char* at, std::size_t size) { zip_crypto_decrypt(decrypting, at, size); });
  // The check byte: the CRC's high byte, or the time's where a data
  // descriptor holds the CRC.
  const unsigned check = member.flags & descriptor_flag ? member.dos_time >> 8 : member.crc >> 24;
  EXPECT_EQ(static_cast<unsigned char>(bytes[zip_crypto_header_size - 1]), check);
  EXPECT_EQ(bytes.substr(zip_crypto_header_size), unzipped.out);

  // The same header and data encrypted again are zip's bytes exactly.
  zip_crypto encrypting = zip_crypto_for(GetParam());
  apply_in_pieces(bytes, [&](char* at, std::size_t size) { zip_crypto_encrypt(encrypting, at, size); });
  EXPECT_EQ(hex_of(bytes), hex_of(member.data));
}

std::string password_name(const testing::TestParamInfo<std::string>& info) {
  static constexpr const char* names[] = {"ascii", "utf8", "long_with_ff"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(passwords, zip_crypto_member,
                         testing::Values("secret", "p\xc3\xa4ssw\xc3\xb6rd",
                                         "a password \xff of more than forty bytes"),
                         password_name);

struct aes_case {
  std::uint8_t strength;
  std::string level;     // 7-Zip's compression level: 0 stores
  std::uint16_t method;  // of the data inside
};

void PrintTo(const aes_case& c, std::ostream* os) { *os << "AES-" << 64 + 64 * c.strength << " method " << c.method; }

// `data` as it is once the member's method has been undone: stored, or
// deflated, which Python's zlib inflates.
std::string inflated(const fs::path& dir, const std::string& data, std::uint16_t method) {
  if (method == 0) return data;
  write_file(dir / "deflated", data);
  const run_result r =
      run_program({"python3", "-c",
                   "import sys, zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1], 'rb').read(), -15))",
                   (dir / "deflated").string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

class aes_member : public testing::TestWithParam<aes_case> {};

// A member 7-Zip encrypted: the AES field, the salt, the verifier, the
// data and the authentication code, each as this side computes them.
TEST_P(aes_member, opens_and_proves_a_member_of_7_zip) {
  const aes_case& c = GetParam();
  const temp_dir dir;
  const std::string plain = sample_text(100'000, 2);  // the counter's low byte wraps
  write_file(dir / "plain.txt", plain);
  const std::string password = "secret";
  const run_options options = tool_options(dir.path());
  const std::string bits = std::to_string(64 + 64 * c.strength);
  ASSERT_EQ(run_program({"7z", "a", "-tzip", "-bd", "-bso0", "-mem=AES" + bits, "-mx=" + c.level, "-p" + password,
                         "a.zip", "plain.txt"},
                        options)
                .exit_code,
            0);
  const run_result extracted = run_program({"7z", "x", "-so", "-p" + password, "a.zip", "plain.txt"}, options);
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
  ASSERT_EQ(extracted.out, plain);

  const stored_member member = first_member(dir / "a.zip");
  const std::optional<aes_field> field = aes_field_of(member.local_extra);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->strength, c.strength);
  EXPECT_EQ(field->method, c.method);
  EXPECT_EQ(field->version, 2);
  const std::array<char, 11> record = aes_field_bytes(*field);
  EXPECT_NE(member.local_extra.find(std::string_view(record.data(), record.size())), std::string::npos)
      << "the field as stored";

  const std::size_t salt_size = aes_salt_size(c.strength);
  ASSERT_GT(member.data.size(), salt_size + aes_verifier_size + aes_code_size);
  const std::string salt = member.data.substr(0, salt_size);
  const std::string verifier = member.data.substr(salt_size, aes_verifier_size);
  const std::string encrypted = member.data.substr(salt_size + aes_verifier_size,
                                                   member.data.size() - salt_size - aes_verifier_size - aes_code_size);
  const std::string code = member.data.substr(member.data.size() - aes_code_size);

  aes_stream decrypting(password, salt, c.strength);
  EXPECT_EQ(hex_of({decrypting.verifier().data(), aes_verifier_size}), hex_of(verifier));
  std::string bytes = encrypted;
  apply_in_pieces(bytes, [&](char* at, std::size_t size) { decrypting.decrypt(at, size); });
  EXPECT_TRUE(inflated(dir.path(), bytes, c.method) == plain) << "the decrypted data";
  EXPECT_EQ(hex_of({decrypting.code().data(), aes_code_size}), hex_of(code));

  aes_stream encrypting(password, salt, c.strength);
  apply_in_pieces(bytes, [&](char* at, std::size_t size) { encrypting.encrypt(at, size); });
  EXPECT_TRUE(bytes == encrypted) << "the data encrypted again";
  EXPECT_EQ(hex_of({encrypting.code().data(), aes_code_size}), hex_of(code));

  aes_stream wrong("Secret", salt, c.strength);
  bytes = encrypted;
  wrong.decrypt(bytes.data(), bytes.size());
  EXPECT_NE(hex_of({wrong.code().data(), aes_code_size}), hex_of(code));
}

INSTANTIATE_TEST_SUITE_P(strengths, aes_member,
                         testing::Values(aes_case{1, "0", 0}, aes_case{2, "0", 0}, aes_case{3, "0", 0},
                                         aes_case{3, "5", 8}),
                         [](const auto& info) {
                           return "aes" + std::to_string(64 + 64 * info.param.strength) +
                                  (info.param.method == 0 ? "_stored" : "_deflated");
                         });

// The keys PBKDF2 derives (HMAC-SHA1, 1000 iterations) from a password and
// a salt: the AES key, the HMAC key and the verifier, in that order. The
// verifier and the code of some data must be those Python computes with the
// last two.
TEST(aes_stream, derives_its_keys_and_code_as_pbkdf2_and_hmac_do) {
  static constexpr const char* script = R"(import hashlib, hmac, sys
password, salt, encrypted = (bytes.fromhex(a) for a in sys.argv[1:4])
size = {8: 16, 12: 24, 16: 32}[len(salt)]
keys = hashlib.pbkdf2_hmac('sha1', password, salt, 1000, 2 * size + 2)
print(keys[2 * size:].hex(), hmac.new(keys[size:2 * size], encrypted, hashlib.sha1).digest()[:10].hex()))";
  const std::string password = "p\xc3\xa4ssw\xc3\xb6rd";
  for (std::uint8_t strength = 1; strength <= 3; ++strength) {
    std::string salt(aes_salt_size(strength), '\0');
    for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<char>(0xf0 + 7 * i);
    aes_stream stream(password, salt, strength);
    std::string bytes = sample_text(5000, strength);
    stream.encrypt(bytes.data(), bytes.size());
    const run_result r = run_program({"python3", "-c", script, hex_of(password), hex_of(salt), hex_of(bytes)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string verifier, code;
    std::istringstream(r.out) >> verifier >> code;
    EXPECT_EQ(hex_of({stream.verifier().data(), aes_verifier_size}), verifier) << int{strength};
    EXPECT_EQ(hex_of({stream.code().data(), aes_code_size}), code) << int{strength};
  }
}

// An AES field is read only where it is whole and says AE with a strength
// the format knows; the first such field counts.
TEST(aes_field, is_read_only_where_it_is_one) {
  const auto field = [](std::string_view data) {
    std::string record;
    put_little_endian(record, aes_field_id, 2);
    put_little_endian(record, data.size(), 2);
    return record + std::string(data);
  };
  const std::string timestamp("UT\x05\x00\x01\x00\x00\x00\x00", 9);
  const std::string good =
      field(std::string("\x01\x00"
                        "AE\x02\x08\x00",
                        7));
  struct field_case {
    std::string extra;
    std::optional<std::uint8_t> strength;
  };
  const field_case cases[] = {
      {good, 2},
      {timestamp + good, 2},
      {good + field(std::string("\x02\x00"
                                "AE\x03\x00\x00",
                                7)),
       2},
      {field(std::string("\x02\x00"
                         "AE\x04\x00\x00",
                         7)),
       std::nullopt},
      {field(std::string("\x02\x00"
                         "AX\x03\x00\x00",
                         7)),
       std::nullopt},
      {field(std::string("\x02\x00"
                         "AE\x03\x00",
                         6)),
       std::nullopt},
      {good.substr(0, good.size() - 1), std::nullopt},  // runs past the extra field
      {timestamp, std::nullopt},
  };
  for (const field_case& c : cases) {
    const std::optional<aes_field> found = aes_field_of(c.extra);
    ASSERT_EQ(found.has_value(), c.strength.has_value()) << hex_of(c.extra);
    if (!found) continue;
    EXPECT_EQ(found->strength, *c.strength) << hex_of(c.extra);
    EXPECT_EQ(found->version, 1) << hex_of(c.extra);
    EXPECT_EQ(found->method, 8) << hex_of(c.extra);
  }
}

}  // namespace
