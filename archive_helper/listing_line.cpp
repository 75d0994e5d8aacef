// One line of unzip's long listing (-Z -l) turned into a line shaped like
// `ls -l`. Pure: no I/O, no allocation beyond growing the output string.
//
// A member line of UnZip 6 reads
//   -rw-r--r--  3.0 unx     1234 tx      567 defN 26-Dec-21 14:05 docs/my notes.txt
// and gives
//   -rw-r--r--   1 0        0            1234 Dec 21 2026 14:05 docs/my notes.txt
#include "listing_line.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view zip_file_size_heading = "Zip file size:";
constexpr std::string_view directory_prefix = "drwxr-xr-x   1 0        0        ";
constexpr std::string_view file_prefix = "-rw-r--r--   1 0        0        ";
constexpr std::size_t name_token = 9;

// The text of a line ends at its first NUL, and a CR before the LF is line
// ending, not name: unzip shows a CR inside a name as ^M, so a trailing raw
// CR is never part of one.
std::string_view line_text(std::string_view line) {
  if (const void* nul = std::memchr(line.data(), '\0', line.size()))
    line = line.substr(0, static_cast<const char*>(nul) - line.data());
  while (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The tokens the conversion uses. Token 0 alone keeps a leading CR as part
// of itself; every later token is separated by spaces, tabs, CRs and LFs.
struct member_tokens {
  char kind = 0;
  std::string_view size, date, time;
  std::string_view name;  // from the start of token 9 to the end of the text
};

bool split_tokens(std::string_view text, member_tokens& tokens) {
  std::size_t at = 0;
  const std::size_t end = text.size();
  while (at < end && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
  if (at == end) return false;
  tokens.kind = text[at];
  while (at < end && text[at] != ' ' && text[at] != '\t' && text[at] != '\n') ++at;

  for (std::size_t index = 1;; ++index) {
    while (at < end && is_blank(text[at])) ++at;
    if (at == end) return false;
    const std::size_t start = at;
    if (index == name_token) {
      tokens.name = text.substr(start);
      return true;
    }
    while (at < end && !is_blank(text[at])) ++at;
    const std::string_view token = text.substr(start, at - start);
    if (index == 3) tokens.size = token;
    else if (index == 7) tokens.date = token;
    else if (index == 8) tokens.time = token;
  }
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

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

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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

void append_number(std::string& out, std::uint64_t value, std::size_t width, char fill) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const auto length = static_cast<std::size_t>(result.ptr - digits);
  if (length < width) out.append(width - length, fill);
  out.append(digits, length);
}

// printf's "%0Nd": the sign first, then zeros up to the width.
void append_zero_padded(std::string& out, std::int64_t value, std::size_t width) {
  if (value < 0) {
    out += '-';
    append_number(out, 0 - static_cast<std::uint64_t>(value), width > 1 ? width - 1 : 0, '0');
    return;
  }
  append_number(out, static_cast<std::uint64_t>(value), width, '0');
}

}  // namespace

date_order date_order_after(std::string_view line, date_order current) {
  if (current == date_order::year_first) return current;
  return line_text(line).starts_with(zip_file_size_heading) ? date_order::year_first : current;
}

bool append_member_line(std::string_view line, date_order order, std::string& out) {
  member_tokens tokens;
  std::uint64_t size = 0;
  if (!split_tokens(line_text(line), tokens) || !read_size(tokens.size, size)) return false;
  const member_date date = read_date(tokens.date, order);

  out += tokens.kind == 'd' ? directory_prefix : file_prefix;
  append_number(out, size, 8, ' ');
  out += ' ';
  out += date.month;
  out += ' ';
  append_zero_padded(out, date.day, 2);
  out += ' ';
  append_zero_padded(out, pivot_year(date.year), 4);
  out += ' ';
  out += tokens.time;
  out += ' ';
  out += tokens.name;
  out += '\n';
  return true;
}
