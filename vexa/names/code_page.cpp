/*
 * Works out from the locale and the environment how names in a legacy code page are to be read,
 * and turns such names into UTF-8. name_reading_for settles which bytes count as C1 controls and
 * which page applies, a usable setting going before the locale's language. code_page_decoder opens
 * its iconv conversions at first use and, for a page of single bytes, builds a table of 128
 * strings for bytes 0x80 to 0xFF that answers from then on. Other pages go through iconv for each
 * name, with a fallback page for bytes they reject.
 */
#include "code_page.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

std::string lowercase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lower;
}

// language[_territory][.codeset][@modifier]
struct locale_parts {
  std::string_view language, territory, codeset, modifier;
};

// Cuts from the right: sr_RS.UTF-8@latin gives the modifier latin, then the codeset UTF-8, then sr
// and RS. Absent parts stay empty, and the views point into the caller's string.
locale_parts split_locale(std::string_view locale) {
  locale_parts parts;
  if (const std::size_t at = locale.find('@'); at != std::string_view::npos) {
    parts.modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  if (const std::size_t dot = locale.find('.'); dot != std::string_view::npos) {
    parts.codeset = locale.substr(dot + 1);
    locale = locale.substr(0, dot);
  }
  const std::size_t underscore = locale.find('_');
  parts.language = locale.substr(0, underscore);
  if (underscore != std::string_view::npos) parts.territory = locale.substr(underscore + 1);
  return parts;
}

bool is_utf8_codeset(std::string_view codeset) {
  std::string name = lowercase(codeset);
  std::erase(name, '-');
  return name == "utf8";
}

// A locale named without its codeset has its language's legacy one: ISO
// 8859 for most, a multibyte code for Chinese, Japanese and Korean. C and
// POSIX say nothing of the terminal, which is UTF-8 nearly always now: its
// names are read as UTF-8's, whose bytes 0x80 to 0x9F are parts of letters.
c1_controls c1_controls_of(const locale_parts& locale) {
  if (is_utf8_codeset(locale.codeset)) return c1_controls::utf8;
  std::string codeset = lowercase(locale.codeset);
  // Spellings differ, so ISO_8859-1 and iso88591 both come down to iso88591 before the prefix is
  // compared.
  std::erase(codeset, '-');
  std::erase(codeset, '_');
  if (codeset.starts_with("iso8859")) return c1_controls::bytes;
  // A codeset that is named but is neither UTF-8 nor ISO 8859, such as KOI8-R, has no C1 controls;
  // the language is asked only when no codeset is given.
  if (!codeset.empty()) return c1_controls::none;
  const std::string language = lowercase(locale.language);
  if (language.empty() || language == "c" || language == "posix") return c1_controls::utf8;
  return language == "ja" || language == "zh" || language == "ko" ? c1_controls::none : c1_controls::bytes;
}

struct language_page {
  std::string_view language;
  int page;
};

// The OEM code page that Windows gives each language.
constexpr language_page language_pages[] = {
    {"af", 850}, {"br", 850},  {"ca", 850}, {"cy", 850}, {"da", 850}, {"de", 850}, {"es", 850}, {"eu", 850},
    {"fi", 850}, {"fo", 850},  {"fr", 850}, {"fy", 850}, {"ga", 850}, {"gd", 850}, {"gl", 850}, {"id", 850},
    {"is", 850}, {"it", 850},  {"lb", 850}, {"ms", 850}, {"nb", 850}, {"nl", 850}, {"nn", 850}, {"no", 850},
    {"oc", 850}, {"pt", 850},  {"rm", 850}, {"sv", 850}, {"sw", 850}, {"bs", 852}, {"cs", 852}, {"hr", 852},
    {"hu", 852}, {"pl", 852},  {"ro", 852}, {"sk", 852}, {"sl", 852}, {"sq", 852}, {"sr", 855}, {"ba", 866},
    {"be", 866}, {"bg", 866},  {"kk", 866}, {"ky", 866}, {"mk", 866}, {"mn", 866}, {"ru", 866}, {"tg", 866},
    {"tt", 866}, {"uk", 866},  {"el", 737}, {"az", 857}, {"tr", 857}, {"et", 775}, {"lt", 775}, {"lv", 775},
    {"he", 862}, {"yi", 862},  {"ar", 720}, {"fa", 720}, {"ur", 720}, {"th", 874}, {"ja", 932}, {"zh", 936},
    {"ko", 949}, {"vi", 1258},
};

int code_page_for(const locale_parts& locale) {
  const std::string language = lowercase(locale.language);
  const std::string territory = lowercase(locale.territory);
  // These cases come before the table, which goes by language alone: zh_TW is 950 where the table
  // gives 936 for zh, and sr@latin is 852 instead of 855.
  if (language == "zh" && (territory == "tw" || territory == "hk" || territory == "mo")) return 950;
  if (language == "en" && (territory == "gb" || territory == "ie")) return 850;
  if (language == "sr" && lowercase(locale.modifier) == "latin") return 852;
  for (const language_page& entry : language_pages) {
    if (entry.language == language) return entry.page;
  }
  return default_code_page;
}

// A page's number, and nothing else.
int read_code_page(std::string_view setting) {
  // Five digits at most keep the sum far from overflow. 0 stands for no usable number, so "CP866"
  // and an empty setting both give 0.
  if (setting.empty() || setting.size() > 5) return 0;
  int page = 0;
  for (const char c : setting) {
    if (c < '0' || c > '9') return 0;
    page = page * 10 + (c - '0');
  }
  return page;
}

std::string_view environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

std::string page_name(int page) { return "CP" + std::to_string(page); }

// Whether glibc's iconv has the OEM code page `page`. 65001, Windows' own
// number for UTF-8, is none: names in UTF-8 are read as such anyway.
bool is_known_page(int page) {
  // Answered without iconv, because the table below decodes this page.
  if (page == 720) return true;
  if (page == 65001) return false;
  const iconv_t conversion = ::iconv_open("UTF-8", page_name(page).c_str());
  if (conversion == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(conversion);
  return true;
}

// Code page 720, Arabic DOS, which glibc's iconv lacks: the characters of
// bytes 0x80 to 0xFF, 0 where the page has none.
constexpr char32_t code_page_720[128] = {
    0x0000, 0x0000, 0x00e9, 0x00e2, 0x0000, 0x00e0, 0x0000, 0x00e7, 0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0651, 0x0652, 0x00f4, 0x00a4, 0x0640, 0x00fb, 0x00f9, 0x0621, 0x0622,
    0x0623, 0x0624, 0x00a3, 0x0625, 0x0626, 0x0627, 0x0628, 0x0629, 0x062a, 0x062b, 0x062c, 0x062d, 0x062e,
    0x062f, 0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x00ab, 0x00bb, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255d, 0x255c, 0x255b, 0x2510, 0x2514,
    0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f, 0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c,
    0x2588, 0x2584, 0x258c, 0x2590, 0x2580, 0x0636, 0x0637, 0x0638, 0x0639, 0x063a, 0x0641, 0x00b5, 0x0642,
    0x0643, 0x0644, 0x0645, 0x0646, 0x0647, 0x0648, 0x0649, 0x064a, 0x2261, 0x064b, 0x064c, 0x064d, 0x064e,
    0x064f, 0x0650, 0x2248, 0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0,
};

// For characters from U+0080 to U+FFFF only, which covers the table above: U+00E9 becomes C3 A9,
// U+2591 becomes E2 96 91. ASCII must not come here, as it would be written in two bytes.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x800) {
    out += static_cast<char>(0xc0 | c >> 6);
  } else {
    out += static_cast<char>(0xe0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
  }
  out += static_cast<char>(0x80 | (c & 0x3f));
}

}  // namespace

name_reading name_reading_for(std::string_view locale, std::string_view code_page_setting) {
  const locale_parts parts = split_locale(locale);
  name_reading reading;
  reading.utf8_locale = is_utf8_codeset(parts.codeset);
  reading.c1 = c1_controls_of(parts);
  const int named = read_code_page(code_page_setting);
  // A number that does not parse or names an unknown page falls back to the locale's page without
  // a message.
  reading.code_page = named > 0 && is_known_page(named) ? named : code_page_for(parts);
  return reading;
}

name_reading name_reading_from_environment() {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = environment_value(name);
    // A variable that is set but empty counts as unset, and the next one is tried.
    if (!locale.empty()) break;
  }
  return name_reading_for(locale, environment_value("VEXA_CODEPAGE"));
}

code_page_decoder::~code_page_decoder() {
  if (page_ != invalid()) ::iconv_close(page_);
  if (fallback_ != invalid()) ::iconv_close(fallback_);
}

namespace {

// Converts from `in` on, as far as the page lets, and appends to `out`.
void convert(iconv_t conversion, std::string_view& in, std::string& out) {
  char* from = const_cast<char*>(in.data());
  std::size_t from_left = in.size();
  char buffer[256];
  while (from_left > 0) {
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    const std::size_t done = ::iconv(conversion, &from, &from_left, &to, &to_left);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    // E2BIG only means that the buffer is full, so the loop goes on with an empty one. On any
    // other error errno is left for read_byte to look at.
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) break;
  }
  if (from_left == 0) {
    // A page that composes (1258: a letter, then its tone mark) holds the
    // last character back until told that the input has ended.
    char* to = buffer;
    std::size_t to_left = sizeof buffer;
    ::iconv(conversion, nullptr, nullptr, &to, &to_left);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
  }
  in = std::string_view(from, from_left);
}

}  // namespace

namespace {

enum class byte_reading { character, lacking, lead_byte };

// What `conversion` makes of `byte` alone.
byte_reading read_byte(iconv_t conversion, unsigned char byte, std::string& out) {
  char in = static_cast<char>(byte);
  std::string_view one(&in, 1);
  const std::size_t before = out.size();
  convert(conversion, one, out);
  ::iconv(conversion, nullptr, nullptr, nullptr, nullptr);
  if (one.empty() && out.size() > before) return byte_reading::character;
  // iconv sets EINVAL for a sequence that is cut short, which for a single byte means that it
  // leads a longer one. Nothing that may change errno should be put between the conversion and
  // this test.
  return errno == EINVAL ? byte_reading::lead_byte : byte_reading::lacking;
}

// The high half of a page of one byte a character, each byte the page
// lacks read through `fallback`; nullopt for a page of lead bytes (932,
// 936, 949, 950), one that composes a character of two bytes (1258), or
// one iconv lacks.
std::optional<std::array<std::string, 128>> high_half_of(int code_page, iconv_t page, iconv_t fallback) {
  // Here a byte's result can depend on the one after it, so a table by single bytes would give
  // wrong text.
  if (code_page == 1258) return std::nullopt;
  std::array<std::string, 128> half;
  for (unsigned byte = 0x80; byte <= 0xff; ++byte) {
    std::string& character = half[byte - 0x80];
    if (code_page == 720) {
      // A 0 in the table falls through to the fallback: 0x82 gives é here, while 0x80 is read by
      // the fallback page.
      if (const char32_t c = code_page_720[byte - 0x80]; c != 0) {
        append_utf8(character, c);
        continue;
      }
    } else if (page == reinterpret_cast<iconv_t>(-1)) {
      return std::nullopt;
    } else {
      const byte_reading read = read_byte(page, static_cast<unsigned char>(byte), character);
      if (read == byte_reading::lead_byte) return std::nullopt;
      if (read == byte_reading::character) continue;
    }
    // Byte by byte the order is the page, then the fallback, then the raw byte itself, so no entry
    // of the finished table is empty.
    character.clear();
    if (fallback == reinterpret_cast<iconv_t>(-1) ||
        read_byte(fallback, static_cast<unsigned char>(byte), character) != byte_reading::character)
      character = std::string(1, static_cast<char>(byte));
  }
  return half;
}

}  // namespace

void code_page_decoder::open() {
  // Set before anything is opened, so a conversion that fails to open is not tried again for each
  // name.
  opened_ = true;
  // For 720 page_ is left alone, and high_half_of takes the table instead.
  if (code_page_ != 720) page_ = ::iconv_open("UTF-8", page_name(code_page_).c_str());
  fallback_ = ::iconv_open("UTF-8", page_name(default_code_page).c_str());
  high_half_ = high_half_of(code_page_, page_, fallback_);
}

std::string code_page_decoder::decode(std::string_view bytes) {
  if (!opened_) open();
  std::string decoded;
  decoded.reserve(bytes.size() * 2);
  if (high_half_) {
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80)
        decoded += c;
      else
        decoded += (*high_half_)[byte - 0x80];
    }
    return decoded;
  }
  // The page converts as far as it can; the byte it stops at goes through the fallback, or out
  // raw, and the page takes over again after it. One byte is dropped in each round that does not
  // finish, so the loop ends.
  while (!bytes.empty()) {
    if (page_ != invalid()) {
      convert(page_, bytes, decoded);
      ::iconv(page_, nullptr, nullptr, nullptr, nullptr);
      if (bytes.empty()) break;
    }
    std::string_view one = bytes.substr(0, 1);
    if (fallback_ == invalid()) {
      decoded += one;
    } else {
      convert(fallback_, one, decoded);
      if (!one.empty()) decoded += one;
    }
    bytes.remove_prefix(1);
  }
  return decoded;
}

// Compares piece by piece without building the decoded string. nullopt means that the table cannot
// tell, and the caller must find out otherwise.
std::optional<bool> code_page_decoder::decodes_as(std::string_view bytes, std::string_view text) {
  if (!opened_) open();
  if (!high_half_) return std::nullopt;
  std::size_t at = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      if (at == text.size() || text[at] != c) return false;
      ++at;
      continue;
    }
    const std::string& character = (*high_half_)[byte - 0x80];
    // This is a C1 control, U+0080 to U+009F in UTF-8, for which no answer is given. A mismatch
    // before it has already returned false.
    if (character.size() == 2 && character[0] == '\xc2' && static_cast<unsigned char>(character[1]) < 0xa0)
      return std::nullopt;
    // `at` moves only past text that matched, so it never exceeds the size and substr cannot
    // throw. Near the end substr comes out shorter and fails to match.
    if (text.substr(at, character.size()) != character) return false;
    at += character.size();
  }
  // Text left over after the last byte makes it a mismatch too.
  return at == text.size();
}
