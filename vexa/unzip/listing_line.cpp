// A member line of UnZip 6 reads
//   -rw-r--r--  3.0 unx     1234 tx      567 defN 26-Dec-21 14:05 docs/my notes.txt
// and gives
//   -rw-r--r--   1 0        0            1234 Dec 21 2026 14:05 docs/my notes.txt
#include "listing_line.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "lib/ascii.hpp"
#include "vexa/zip/zip_fields.hpp"

namespace {

constexpr std::string_view zip_file_size_heading = "Zip file size:";
constexpr std::string_view archive_heading = "Archive:";
constexpr std::string_view empty_total = "Empty zipfile.";
constexpr std::string_view folder_prefix = "drwxr-xr-x   1 0        0        ";
constexpr std::string_view file_prefix = "-rw-r--r--   1 0        0        ";
constexpr std::size_t name_token = 9;

// The text of a line ends at its first NUL, and a CR before the LF is line
// ending, not name: unzip shows a CR inside a name as ^M, so a trailing raw
// CR is never part of one.
std::string_view line_text(std::string_view line) {
  line = line.substr(0, line.find('\0'));
  while (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Which bytes end a token: a table rather than a chain of comparisons, for
// this test runs for every byte up to the name and is the hottest loop.
enum : unsigned char { ends_token = 1, ends_token_0 = 2 };
constexpr auto byte_class = [] {
  std::array<unsigned char, 256> table{};
  table[' '] = table['\t'] = table['\n'] = ends_token | ends_token_0;
  table['\r'] = ends_token;
  return table;
}();
constexpr bool is(char c, unsigned char kind) { return byte_class[static_cast<unsigned char>(c)] & kind; }

// The tokens the conversion uses. Token 0 alone keeps a CR as part of
// itself; every later token is separated by spaces, tabs, CRs and LFs.
struct member_tokens {
  char kind = 0;
  std::string_view size, compressed_size, method, date, time;
  std::string_view name;  // from the start of token 9 to the end of the text
};

bool split_tokens(std::string_view text, member_tokens& tokens) {
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end && is(*at, ends_token_0)) ++at;
  if (at == end) return false;
  tokens.kind = *at;
  while (at < end && !is(*at, ends_token_0)) ++at;

  for (std::size_t index = 1;; ++index) {
    while (at < end && is(*at, ends_token)) ++at;
    if (at == end) return false;
    const char* const start = at;
    if (index == name_token) {
      tokens.name = {start, static_cast<std::size_t>(end - start)};
      return true;
    }
    while (at < end && !is(*at, ends_token)) ++at;
    const std::string_view token(start, static_cast<std::size_t>(at - start));
    if (index == 3)
      tokens.size = token;
    else if (index == 5)
      tokens.compressed_size = token;
    else if (index == 6)
      tokens.method = token;
    else if (index == 7)
      tokens.date = token;
    else if (index == 8)
      tokens.time = token;
  }
}

// A size is decimal digits after an optional '+'; anything else in token 3
// means the line is one of unzip's messages, not a member.
bool read_size(std::string_view token, std::uint64_t& size) {
  if (token.starts_with('+')) token.remove_prefix(1);
  if (token.empty() || !is_digit(token.front())) return false;
  std::uint64_t value = 0;
  for (char c : token) {
    if (!is_digit(c)) break;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  size = value;
  return true;
}

// Leading white space, an optional sign, decimal digits; leading zeros do not
// change the base and whatever follows the digits is ignored. No digit leaves
// `field` as it was. The low 32 bits are kept, so no input overflows.
void read_decimal(std::string_view text, std::int32_t& field) {
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size() || !is_digit(text[at])) return;
  std::uint32_t value = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) value = value * 10 + static_cast<unsigned>(text[at] - '0');
  field = static_cast<std::int32_t>(negative ? 0u - value : value);
}

struct member_date {
  std::string_view month = "???";
  std::int32_t day = 1;
  std::int32_t year = 0;
};

// Cut at the first two hyphens; the last piece runs to the end of the token,
// further hyphens included. With fewer than two hyphens nothing is taken.
member_date read_date(std::string_view token, date_order order) {
  member_date date;
  const std::size_t first = token.find('-');
  if (first == std::string_view::npos) return date;
  const std::size_t second = token.find('-', first + 1);
  if (second == std::string_view::npos) return date;
  const std::string_view head = token.substr(0, first);
  const std::string_view tail = token.substr(second + 1);
  date.month = token.substr(first + 1, second - first - 1);
  read_decimal(order == date_order::year_first ? tail : head, date.day);
  read_decimal(order == date_order::year_first ? head : tail, date.year);
  return date;
}

// Two-digit years: 70 to 99 are the 1900s, everything else the 2000s.
std::int64_t pivot_year(std::int32_t year) { return year > 69 ? year + 1900LL : year + 2000LL; }

char* put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* put_number(char* at, std::uint64_t value, std::size_t width, char fill) {
  char digits[20];
  char* const digits_end = digits + sizeof digits;
  char* first = digits_end;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (auto length = static_cast<std::size_t>(digits_end - first); length < width; ++length) *at++ = fill;
  return put(at, {first, static_cast<std::size_t>(digits_end - first)});
}

// printf's "%0Nd": the sign first, then zeros up to the width.
char* put_zero_padded(char* at, std::int64_t value, std::size_t width) {
  if (value >= 0) return put_number(at, static_cast<std::uint64_t>(value), width, '0');
  *at++ = '-';
  return put_number(at, 0 - static_cast<std::uint64_t>(value), width - 1, '0');
}

// The most the head can take: the prefix, a 20-digit size, an 11-character
// day, a 20-character year and the separators, besides its month and time.
constexpr std::size_t fixed_head = 33 + 20 + 11 + 20 + 5;

// The ZIP format makes a name ending in '/' a folder. jar, Maven and many
// Windows tools store such entries with no mode and no folder attribute,
// which unzip shows as "-rw----" or "?rw-------": the name alone tells.
bool is_folder(const member_tokens& tokens) { return tokens.kind == 'd' || tokens.name.ends_with('/'); }

char* put_head(char* at, const member_tokens& tokens, std::uint64_t size, const member_date& date) {
  at = put(at, is_folder(tokens) ? folder_prefix : file_prefix);
  at = put_number(at, size, 8, ' ');
  *at++ = ' ';
  at = put(at, date.month);
  *at++ = ' ';
  at = put_zero_padded(at, date.day, 2);
  *at++ = ' ';
  at = put_zero_padded(at, pivot_year(date.year), 4);
  *at++ = ' ';
  at = put(at, tokens.time);
  *at++ = ' ';
  return at;
}

// unzip's words for the methods it knows, each up to its first '#', which
// stands for a digit or letter of the method's options ("defN", "i8:3").
struct method_word {
  std::uint16_t method;
  std::string_view word;
};
constexpr method_word method_words[] = {
    {stored_method, "stor"},
    {1, "shrk"},
    {2, "re:1"},
    {3, "re:2"},
    {4, "re:3"},
    {5, "re:4"},
    {6, "i"},
    {7, "tokn"},
    {deflated_method, "def"},
    {deflate64_method, "d64"},
    {10, "dcli"},
    {bzip2_method, "bzp2"},
    {lzma_method, "lzma"},
    {18, "ters"},
    {19, "lz77"},
    {97, "wavp"},
    {ppmd_method, "ppmd"},
};

bool read_fields(const member_tokens& tokens, std::uint64_t size, member_fields& fields) {
  fields.size = size;
  fields.method = tokens.method;
  return read_size(tokens.compressed_size, fields.compressed_size);
}

// "1 file, " or "N files, " at the start, then "bytes uncompressed".
bool is_total_line(std::string_view text) {
  const std::size_t digits = text.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos) return false;
  text.remove_prefix(digits);
  if (!text.starts_with(" file, ") && !text.starts_with(" files, ")) return false;
  return text.find(" bytes uncompressed, ") != std::string_view::npos;
}

}  // namespace

date_order date_order_after(std::string_view line, date_order current) {
  if (current == date_order::year_first) return current;
  // The heading holds no NUL and no CR, so the raw line begins with it
  // exactly when the line's text does.
  return line.starts_with(zip_file_size_heading) ? date_order::year_first : current;
}

bool is_listing_frame(std::string_view line) {
  const std::string_view text = line_text(line);
  return text.starts_with(archive_heading) || text.starts_with(zip_file_size_heading) || text == empty_total ||
         is_total_line(text);
}

bool is_method_word(std::string_view word, std::uint16_t method) {
  // The two methods nearly every member has, before the table.
  if (method == stored_method) return word.starts_with("stor");
  if (method == deflated_method) return word.starts_with("def");
  for (const method_word& known : method_words) {
    if (known.method == method) return word.starts_with(known.word);
  }
  // Any other method by its number: "u093" below 1000, "04D2" from there.
  char number[8];
  const int length = method < 1000 ? std::snprintf(number, sizeof number, "u%03u", unsigned{method})
                                   : std::snprintf(number, sizeof number, "%04X", unsigned{method});
  return word == std::string_view(number, static_cast<std::size_t>(length));
}

bool append_member_line(std::string_view line, date_order order, std::string& out, std::size_t* name_at,
                        member_fields* fields) {
  member_tokens tokens;
  std::uint64_t size = 0;
  if (!split_tokens(line_text(line), tokens) || !read_size(tokens.size, size)) return false;
  if (fields != nullptr && !read_fields(tokens, size, *fields)) *fields = {};
  const member_date date = read_date(tokens.date, order);

  const std::size_t start = out.size();
  out.resize(start + fixed_head + date.month.size() + tokens.time.size());
  out.resize(static_cast<std::size_t>(put_head(out.data() + start, tokens, size, date) - out.data()));
  if (name_at != nullptr) *name_at = out.size();
  out += tokens.name;
  out += '\n';
  return true;
}
