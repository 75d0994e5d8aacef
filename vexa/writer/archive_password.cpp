#include "archive_password.hpp"

#include <array>
#include <optional>
#include <string>

#include "lib/child_process.hpp"
#include "lib/installed_path.hpp"
#include "lib/positioned_io.hpp"
#include "vexa/passwords/askpass.hpp"
#include "vexa/passwords/password_keyring.hpp"
#include "vexa/passwords/zip_ciphers.hpp"
#include "vexa/status.hpp"
#include "vexa/zip/zip_fields.hpp"

extern char** environ;

namespace {

bool is_file_member(const directory_entry& entry) { return !entry.name.ends_with('/'); }

// How well a member proves a password: an AES one, whose authentication
// code covers all its data; a ZipCrypto one that is not empty, of a method
// that the decoder reads, decoded whole to the CRC of its entry; else only
// by the one check byte, which passes one wrong password in 256.
enum class proof { by_code, by_crc, by_check_byte };

proof proof_of(const directory_entry& entry) {
  if (entry.method == aes_method) return proof::by_code;
  return entry.uncompressed_size > 0 && decoded_by_entry(entry.method) ? proof::by_crc : proof::by_check_byte;
}

// The member a password is checked against: the one that proves it best,
// the smallest of those.
std::optional<directory_entry> member_to_check(const archive_table& table) {
  std::optional<directory_entry> chosen;
  for_each_entry(table, [&](std::uint64_t, const directory_entry& entry) {
    if (!(entry.flags & encrypted_flag) || !is_file_member(entry)) return;
    if (!chosen || proof_of(entry) < proof_of(*chosen) ||
        (proof_of(entry) == proof_of(*chosen) && entry.compressed_size < chosen->compressed_size))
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

bool check_byte_passes(int fd, const directory_entry& entry, std::uint64_t data_at, std::string_view password) {
  std::string head;
  if (entry.compressed_size < zip_crypto_header_size || !read_data(fd, data_at, zip_crypto_header_size, head))
    return false;
  zip_crypto keys = zip_crypto_for(password);
  zip_crypto_decrypt(keys, head.data(), head.size());
  const auto time = static_cast<std::uint16_t>(little_endian(entry.record, central_time_at, 2));
  const auto check = static_cast<unsigned char>(entry.flags & descriptor_flag ? time >> 8 : entry.crc >> 24);
  return static_cast<unsigned char>(head.back()) == check;
}

// What a check says of a password. A decoder that cannot be started, that
// a signal ends, or that ends with a status that is no verdict (a usage
// error) says nothing (none): the password may be right, and is neither
// asked for again nor dropped.
enum class verdict { opens, refused, none };

// The member decoded whole by the decoder, as copyout would decode it, its
// bytes let go: the writer loads none of the methods' libraries, which
// would cost every add their start. The password goes through a pipe,
// written whole before the decoder starts (it is shorter than any pipe's
// buffer), so that a decoder that ends early cannot stop the writer with
// SIGPIPE. The decoder gets the archive open for reading alone.
verdict decodes_whole(int fd, const directory_entry& entry, std::string_view password) {
  const std::optional<std::filesystem::path> decoder = installed_path("vexa-decoder");
  const unique_fd null_device = open_file("/dev/null", O_WRONLY);
  const unique_fd reading = open_file(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_NONBLOCK);
  pipe_ends given = make_pipe();
  if (!decoder || !null_device || !reading || !given.read) return verdict::none;
  const bool written =
      write_all(given.write.get(), password.data(), password.size()) && write_all(given.write.get(), "\n", 1);
  given.write.reset();
  if (!written) return verdict::none;
  const std::array<std::string, 5> argv{decoder->string(), "--password-on-stdin", "--entry-at",
                                        std::to_string(entry.header_at), "/dev/fd/" + std::to_string(reading.get())};
  child_process decoding = start_program(argv,
                                         {.standard_output = null_device.get(),
                                          .standard_error = null_device.get(),
                                          .standard_input = given.read.get(),
                                          .passed_fd = reading.get()},
                                         environ);
  given.read.reset();
  const child_outcome outcome = decoding.wait();
  if (outcome.how != child_outcome::end::exited) return verdict::none;
  switch (outcome.code) {
    case decoder_status::decoded:
      return verdict::opens;
    case decoder_status::wrong_password:
    case decoder_status::undecodable:
      return verdict::refused;
    default:
      return verdict::none;
  }
}

verdict opens(const archive_table& table, int fd, const directory_entry& entry, std::string_view password) {
  if (proof_of(entry) == proof::by_crc) return decodes_whole(fd, entry, password);
  const std::optional<std::uint64_t> data_at = member_data_at(fd, entry.local_offset + table.uncounted);
  if (!data_at) return verdict::refused;
  const bool passes = entry.method == aes_method ? aes_opens(fd, entry, *data_at, password)
                                                 : check_byte_passes(fd, entry, *data_at, password);
  return passes ? verdict::opens : verdict::refused;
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

password_check archive_password(const archive_table& table, int archive_fd, const struct stat& archive,
                                std::string_view archive_name, secret& password) {
  const std::optional<directory_entry> checked = member_to_check(table);
  if (!checked || password.empty_room()) return password_check::refused;
  const password_check taken =
      proof_of(*checked) == proof::by_check_byte ? password_check::unproven : password_check::proven;
  const std::string identity = archive_identity(archive);
  if (kept_password(identity, password)) {
    const verdict kept = opens(table, archive_fd, *checked, password.view());
    if (kept == verdict::opens) return taken;
    if (kept == verdict::none) return password_check::failed;
    forget_password(identity);
  }
  const std::optional<std::string> asker = askpass_program();
  if (!asker) return password_check::refused;
  const std::string prompt = password_prompt(archive_name);
  for (int asked = 0; asked < password_attempts; ++asked) {
    if (!ask_password(*asker, prompt, password)) return password_check::refused;
    const verdict given = opens(table, archive_fd, *checked, password.view());
    if (given == verdict::opens) return taken;
    if (given == verdict::none) {
      password.resize(0);
      return password_check::failed;
    }
  }
  password.resize(0);
  return password_check::refused;
}
