// How vexa reads the names that DOS and Windows tools store in their OEM
// code page, with no word in the archive of which page it was: as the
// user's own Windows would, by the page it pairs with the user's language.
#pragma once

#include <iconv.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "caret_notation.hpp"

inline constexpr int default_code_page = 437;

struct name_reading {
  // Names are shown in UTF-8 only under a locale whose characters are
  // UTF-8; under any other (LANG=C) unzip's own rendering stands.
  bool utf8_locale = false;
  int code_page = default_code_page;
  // What the listing writes out of unzip's names in the notation.
  c1_controls c1 = c1_controls::bytes;
};

// `locale` is the LC_CTYPE setting as setlocale would take it, installed or
// not; `code_page_setting` the value of VEXA_CODEPAGE, a page's number that
// overrides the one the language gives (empty when unset).
name_reading name_reading_for(std::string_view locale, std::string_view code_page_setting);

// The same from the environment: LC_ALL, then LC_CTYPE, then LANG, the
// first that is set and not empty; and VEXA_CODEPAGE.
name_reading name_reading_from_environment();

// Decodes names from one code page into UTF-8, the conversions opened on
// first use: most archives hold no name that needs them.
class code_page_decoder {
 public:
  explicit code_page_decoder(int code_page) : code_page_(code_page) {}
  ~code_page_decoder();
  code_page_decoder(const code_page_decoder&) = delete;
  code_page_decoder& operator=(const code_page_decoder&) = delete;

  // `bytes` as UTF-8. A byte that the page cannot decode (a lone lead byte
  // of CP932, a page glibc lacks) is read through page 437, in which every
  // byte stands for a character.
  std::string decode(std::string_view bytes);

  // Whether `bytes` decode to exactly `text`, found without building the
  // decoding; nullopt where only decode tells: a page read through iconv,
  // or bytes that decode to a C1 control, which the listing shows in a
  // notation of its own.
  std::optional<bool> decodes_as(std::string_view bytes, std::string_view text);

 private:
  void open();
  // The characters of bytes 0x80 to 0xFF, for a page of one byte a
  // character: a table, for a million names are decoded in one listing.
  std::optional<std::array<std::string, 128>> high_half_;
  iconv_t page_ = invalid();
  iconv_t fallback_ = invalid();
  bool opened_ = false;
  int code_page_;
  static iconv_t invalid() noexcept { return reinterpret_cast<iconv_t>(-1); }
};
