// vexa-decoder --entry-at OFFSET ARCHIVE: the member whose central header
// lies OFFSET bytes into the file, decoded, on standard output. copyout
// runs it where unzip lacks the member's method, and for a member that
// unzip cannot be given alone.
// vexa-decoder --password-for NAME --entry-at OFFSET ARCHIVE: the same for
// an encrypted member, its password asked for under a prompt that names
// NAME (the archive as the user named it) or kept from an earlier asking.
// vexa-decoder --password-on-stdin --entry-at OFFSET ARCHIVE: the same with
// the password that standard input gives, up to its first LF; the writer
// proves a password so.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/standard_streams.hpp"
#include "lib/unique_fd.hpp"
#include "member_decoding.hpp"
#include "vexa/status.hpp"

namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

int main(int argc, char** argv) {
  if (!open_closed_standard_streams() || argc < 4 || argc > 6) return decoder_status::usage;
  if (std::string_view(argv[1]) == "--entry-at") {
    const std::optional<std::uint64_t> header_at = number(argv[2]);
    if (argc != 4 || !header_at) return decoder_status::usage;
    const unique_fd archive = open_file(argv[3], O_RDONLY | O_NONBLOCK);
    if (!archive) return decoder_status::undecodable;
    return decode_entry_at(archive.get(), *header_at, STDOUT_FILENO);
  }
  if (std::string_view(argv[1]) == "--password-for") {
    // --password-for NAME --entry-at OFFSET ARCHIVE
    const std::optional<std::uint64_t> header_at = argc == 6 ? number(argv[4]) : std::nullopt;
    if (!header_at || std::string_view(argv[3]) != "--entry-at") return decoder_status::usage;
    const unique_fd archive = open_file(argv[5], O_RDONLY | O_NONBLOCK);
    if (!archive) return decoder_status::undecodable;
    return decode_entry_with_password(archive.get(), *header_at, argv[2], STDOUT_FILENO);
  }
  if (std::string_view(argv[1]) == "--password-on-stdin") {
    const std::optional<std::uint64_t> header_at = argc == 5 ? number(argv[3]) : std::nullopt;
    if (!header_at || std::string_view(argv[2]) != "--entry-at") return decoder_status::usage;
    const unique_fd archive = open_file(argv[4], O_RDONLY | O_NONBLOCK);
    if (!archive) return decoder_status::undecodable;
    return decode_entry_with_given_password(archive.get(), *header_at, STDIN_FILENO, STDOUT_FILENO);
  }
  return decoder_status::usage;
}
