// The name the listing shows for each member: the one its writer meant.
// unzip 6.0 translates a name from a DOS or Windows file system out of
// code page 437 into ISO-8859-1, as for a Unix of its day, and does the
// same to a UTF-8 name such a host flagged as UTF-8 (jar): in a UTF-8
// locale neither is the member's name, and often not even valid UTF-8. A
// name of ASCII alone is shown as unzip shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.hpp"
#include "vexa/zip/central_directory.hpp"

// The name shown for `entry`, in caret notation (caret_notation.hpp); nullopt where it is unzip's own: a name of
// ASCII alone without a Unicode Path field of another name. For a name of
// ASCII, the field's name where its CRC-32 is the stored name's and it
// holds UTF-8; for any other, in turn, the first that applies:
// - the stored bytes, where the entry has the UTF-8 flag;
// - its Unicode Path extra field (0x7075, version 1), where that field's
//   CRC-32 is the stored name's and it holds UTF-8;
// - the stored bytes decoded from the code page, for an entry made on a
//   DOS or Windows file system (hosts 0, 6, 11 and 14);
// - the stored bytes, valid UTF-8 as macOS and Linux tools write such
//   names unflagged, or not.
std::optional<std::string> shown_name(const directory_entry& entry, code_page_decoder& decoder);

// An entry's Unicode Path extra field (0x7075, version 1): the CRC-32 of
// the stored name it belongs to, and the name in UTF-8. libarchive takes the
// field's name for the entry's, whatever its CRC.
struct unicode_path {
  std::uint32_t crc;
  std::string_view name;
};
std::optional<unicode_path> unicode_path_field(std::string_view extra);

struct name_override {
  std::uint64_t index;  // in the central directory's order
  std::string shown;
};

// The names of an archive that the listing shows otherwise than unzip does.
struct shown_names {
  std::uint64_t entries = 0;
  std::vector<name_override> overrides;  // in the order of their indexes
  // Whether a name of ASCII may be listed by unzip otherwise than it is
  // stored: under a locale without UTF-8, unzip lists the name of a Unicode
  // Path field as #U65e5#U672c.txt.
  bool unzip_renders_ascii = false;
};

// The one builder of the shown names, fed the entries in the directory's
// order, by list's lines, copyout and the writers alike. Under a locale
// without UTF-8 every name shown is unzip's, and only a Unicode Path field
// is noted.
class shown_names_builder {
 public:
  explicit shown_names_builder(const name_reading& reading)
      : utf8_locale_(reading.utf8_locale), decoder_(reading.code_page) {}
  void add(const directory_entry& entry);
  shown_names& names() noexcept { return names_; }

 private:
  bool utf8_locale_;
  code_page_decoder decoder_;
  shown_names names_;
};

// The builder run over the archive's whole directory; nullopt where the
// central directory cannot be read.
std::optional<shown_names> read_shown_names(int archive_fd, std::uint64_t archive_size, const name_reading& reading);
