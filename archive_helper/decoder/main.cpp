// vexa-decoder ARCHIVE NAME [ALIAS]: the member stored as NAME, decoded,
// on standard output; ALIAS is the name of its Unicode Path field, which
// libarchive shows in place of NAME. copyout runs it where unzip lacks the
// member's method.
#include <clocale>
#include <string_view>

#include "member_decoding.hpp"
#include "shared/decoder_status.hpp"
#include "shared/standard_streams.hpp"
#include "shared/unique_fd.hpp"

int main(int argc, char** argv) {
  if (!open_closed_standard_streams() || argc < 3 || argc > 4) return decoder_status::usage;
  // Under a UTF-8 locale libarchive leaves both kinds of stored name as
  // their bytes: UTF-8 ones it converts to UTF-8, others it does not touch.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const unique_fd archive = open_file(argv[1], O_RDONLY | O_NONBLOCK);
  if (!archive) return decoder_status::undecodable;
  return decode_member(archive.get(), argv[2], argc == 4 ? argv[3] : std::string_view(), STDOUT_FILENO);
}
