// The conversion of one listing line, with no process involved.
#include "vexa/unzip/listing_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "listing_lines.hpp"

namespace {

// Starts from a string that already holds text, because append_member_line appends to a buffer its
// caller owns. Both outcomes are checked against that text: a refused line must leave it alone, an
// accepted one must keep it in front. A refusal comes back as nullopt, which keeps "no line"
// distinct from a line that is empty.
std::optional<std::string> convert(std::string_view line, date_order order = date_order::year_first) {
  std::string out = "kept|";
  if (!append_member_line(line, order, out)) {
    // Checked here and not in the table, so each row that expects nullopt also proves that nothing
    // half-written stays behind when a line is refused late, say after its mode was read.
    EXPECT_EQ(out, "kept|") << "a line that does not print must append nothing";
    return std::nullopt;
  }
  EXPECT_TRUE(out.starts_with("kept|")) << "output is appended, never replaces";
  // The marker "kept|" is five characters long, so this drops exactly the marker and returns what
  // the call appended.
  return out.substr(5);
}

// One row of the table: a line as it is read, the order its date is in, and the exact text it must
// become. The text includes the closing line feed, so a missing or doubled line end fails too.
struct line_case {
  const char* what;
  // A std::string and not a C string, because some rows hold a NUL in the middle. They pass an
  // explicit length, as in std::string("name\0junk", 9), since the literal alone would stop at the
  // NUL.
  std::string line;
  date_order order;
  // nullopt means that the line is no member and prints nothing.
  std::optional<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// line_case. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const line_case& c, std::ostream* os) { *os << c.what; }

class listing_line : public testing::TestWithParam<line_case> {};

// Runs once for each row of the table below. Comparing two optionals checks the refusal and the
// text in one step.
TEST_P(listing_line, converts) {
  const line_case& c = GetParam();
  EXPECT_EQ(convert(c.line, c.order), c.expected) << c.what;
}

constexpr auto day_first = date_order::day_first;
constexpr auto year_first = date_order::year_first;

// Two-digit years below 70 get 2000 added, those from 70 on 1900: 69 gives 2069 and 70 gives 1970,
// while -3 gives 1997. Dates are cut at the first two hyphens, so "-3-Mar-03", day first, has an
// empty day, printed as 01, the month "3" and the year "Mar-03", which reads as 0 and gives 2000.
// Numbers wrap at 32 bits: 99999999999 less 23 times 4294967296 is 1215752191. Sizes are
// right-aligned in eight columns and widen the line beyond that.
INSTANTIATE_TEST_SUITE_P(
    cases, listing_line,
    testing::Values(
        line_case{"a plain member, day first, CR LF",
                  "-rw-------  aa bb     1234 cc      567 dd 17-Mar-03 14:05 docs/readme.txt\r", day_first,
                  "-rw-r--r--   1 0        0            1234 Mar 17 2003 14:05 docs/readme.txt\n"},
        line_case{"a directory", "drwx------  aa bb        0 cc        0 dd 05-Feb-97 18:30 docs/", day_first,
                  "drwxr-xr-x   1 0        0               0 Feb 05 1997 18:30 docs/\n"},
        line_case{"year first, as UnZip 6 writes it", member("1234", "26-Dec-21", "a.txt"), year_first,
                  file_line("    1234", "Dec 21 2026", "a.txt")},
        line_case{"09-Aug-08 day first", member("1", "09-Aug-08", "a"), day_first,
                  file_line("       1", "Aug 09 2008", "a")},
        line_case{"a name with blanks prints whole", member("3", "26-Dec-21", "docs/sub dir/my notes.txt"), year_first,
                  file_line("       3", "Dec 21 2026", "docs/sub dir/my notes.txt")},
        line_case{"runs of blanks, tabs and trailing blanks stay", member("3", "26-Dec-21", "a  b\t\tc  "), year_first,
                  file_line("       3", "Dec 21 2026", "a  b\t\tc  ")},
        line_case{"CR LF ending, name and line without CR", member("3", "26-Dec-21", "a b\r"), year_first,
                  file_line("       3", "Dec 21 2026", "a b")},
        line_case{"stray CRs before the LF never reach the output", member("3", "26-Dec-21", "a\r\r"), year_first,
                  file_line("       3", "Dec 21 2026", "a")},
        line_case{"tabs separate tokens", "-rw\t3.0\tunx\t7\ttx\t5\tstor\t26-Dec-21\t14:05\tn", year_first,
                  file_line("       7", "Dec 21 2026", "n")},
        line_case{"nine tokens: no name, no line", "-rw-r--r--  3.0 unx 3 tx 3 stor 26-Dec-21 14:05", year_first,
                  std::nullopt},
        line_case{"nine tokens and trailing blanks", "-rw-r--r--  3.0 unx 3 tx 3 stor 26-Dec-21 14:05  \r", year_first,
                  std::nullopt},
        line_case{"empty line", "", year_first, std::nullopt},
        line_case{"blanks only", " \t ", year_first, std::nullopt},
        line_case{"the text ends at a NUL", member("3", "26-Dec-21", std::string("name\0junk", 9)), year_first,
                  file_line("       3", "Dec 21 2026", "name")},
        line_case{"a NUL before the name leaves nine tokens",
                  std::string("-rw-r--r--  3.0 unx 3 tx 3 stor 26-Dec-21 14:05 \0name", 51), year_first, std::nullopt},
        line_case{"first character d marks a directory", member("0", "26-Dec-21", "d/", "dr-x"), year_first,
                  "drwxr-xr-x   1 0        0               0 Dec 21 2026 14:05 d/\n"},
        line_case{"a name ending in '/' is a directory, whatever its mode",
                  "-rw----     2.0 fat        0 bx        0 stor 23-Feb-26 15:20 META-INF/", year_first,
                  "drwxr-xr-x   1 0        0               0 Feb 26 2023 15:20 META-INF/\n"},
        line_case{"so is one with no mode at all", member("0", "26-Dec-21", "a b/c/\r", "?rw-------"), year_first,
                  "drwxr-xr-x   1 0        0               0 Dec 21 2026 14:05 a b/c/\n"},
        line_case{"a '/' before a trailing blank is no directory", member("0", "26-Dec-21", "a/ "), year_first,
                  file_line("       0", "Dec 21 2026", "a/ ")},
        line_case{"D is not a directory", member("0", "26-Dec-21", "x", "Drwx"), year_first,
                  file_line("       0", "Dec 21 2026", "x")},
        line_case{"l is not a directory", member("0", "26-Dec-21", "x", "lrwx"), year_first,
                  file_line("       0", "Dec 21 2026", "x")},
        line_case{"nine digits widen the line", member("123456789", "26-Dec-21", "x"), year_first,
                  file_line("123456789", "Dec 21 2026", "x")},
        line_case{"a zip64 size prints whole", member("5368709120", "26-Dec-21", "x"), year_first,
                  file_line("5368709120", "Dec 21 2026", "x")},
        line_case{"the largest 64-bit size", member("18446744073709551615", "26-Dec-21", "x"), year_first,
                  file_line("18446744073709551615", "Dec 21 2026", "x")},
        line_case{"a leading + is read", member("+42", "26-Dec-21", "x"), year_first,
                  file_line("      42", "Dec 21 2026", "x")},
        line_case{"digits end the size", member("12ab", "26-Dec-21", "x"), year_first,
                  file_line("      12", "Dec 21 2026", "x")},
        line_case{"unzip's message text is no member",
                  "  a zipfile, or it constitutes one disk of a multi-part archive.  In the", year_first, std::nullopt},
        line_case{"a negative size is no member", member("-5", "26-Dec-21", "x"), year_first, std::nullopt},
        line_case{"a lone + is no member", member("+", "26-Dec-21", "x"), year_first, std::nullopt},
        line_case{"year 69 is 2069", member("1", "01-Jan-69", "x"), day_first,
                  file_line("       1", "Jan 01 2069", "x")},
        line_case{"year 70 is 1970", member("1", "01-Jan-70", "x"), day_first,
                  file_line("       1", "Jan 01 1970", "x")},
        line_case{"year first 70 is 1970", member("1", "70-Jan-01", "x"), year_first,
                  file_line("       1", "Jan 01 1970", "x")},
        line_case{"year 00 is 2000", member("1", "00-Feb-29", "x"), year_first,
                  file_line("       1", "Feb 29 2000", "x")},
        line_case{"no hyphen", member("1", "20030817", "x"), day_first, file_line("       1", "??? 01 2000", "x")},
        line_case{"one hyphen", member("1", "17-Mar", "x"), day_first, file_line("       1", "??? 01 2000", "x")},
        line_case{"an empty month", member("1", "17--03", "x"), day_first, file_line("       1", " 17 2003", "x")},
        line_case{"an empty day, day first", member("1", "-Mar-03", "x"), day_first,
                  file_line("       1", "Mar 01 2003", "x")},
        line_case{"an empty day, year first", member("1", "03-Mar-", "x"), year_first,
                  file_line("       1", "Mar 01 2003", "x")},
        line_case{"an empty year, year first", member("1", "-Mar-17", "x"), year_first,
                  file_line("       1", "Mar 17 2000", "x")},
        line_case{"further hyphens end the last number", member("1", "17-Mar-03-9", "x"), day_first,
                  file_line("       1", "Mar 17 2003", "x")},
        line_case{"leading zeros stay decimal", member("1", "08-Mar-010", "x"), day_first,
                  file_line("       1", "Mar 08 2010", "x")},
        line_case{"a leading hyphen is the first cut", member("1", "-3-Mar-03", "x"), day_first,
                  file_line("       1", "3 01 2000", "x")},
        line_case{"a negative year pivots like any number", member("1", "17-Mar--3", "x"), day_first,
                  file_line("       1", "Mar 17 1997", "x")},
        line_case{"a huge day wraps, never overflows", member("1", "99999999999-Mar-03", "x"), day_first,
                  file_line("       1", "Mar 1215752191 2003", "x")}));

// The order is carried from line to line: a caller hands in the order so far and gets back the one
// for the lines that follow. Just the size heading changes it; other lines hand back what came in.
TEST(listing_line_date_order, turns_year_first_at_unzip_6s_size_heading) {
  EXPECT_EQ(date_order_after("Archive:  a.zip", date_order::day_first), date_order::day_first);
  // The trailing CR of a CR LF listing must not hide the heading.
  EXPECT_EQ(date_order_after("Zip file size: 921 bytes, number of entries: 6\r", date_order::day_first),
            date_order::year_first);
  // The heading counts only at the first column and in its exact case, so a line that merely
  // resembles it, with a blank before it or a small z, leaves the order alone.
  EXPECT_EQ(date_order_after(" Zip file size: 1", date_order::day_first), date_order::day_first);
  EXPECT_EQ(date_order_after("zip file size: 1", date_order::day_first), date_order::day_first);
  // Once the order is year first, a later line that is no heading does not turn it back.
  EXPECT_EQ(date_order_after("anything", date_order::year_first), date_order::year_first);
}

// Separates the lines that frame a listing from the complaints that can be mixed in with them. A
// totals line needs a number, then the whole word "file" or "files", then more: " files, 3 bytes"
// lacks the number, "3 filesystems," has a longer word, and "3 files" ends too early.
TEST(listing_line_frame, tells_unzips_heading_and_totals_from_its_messages) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Archive:  a b.zip", true},
      {"Zip file size: 167 bytes, number of entries: 1\r", true},
      {"1 file, 3 bytes uncompressed, 3 bytes compressed:  0.0%", true},
      {"300000 files, 1 bytes uncompressed, 1 bytes compressed:  0.0%", true},
      {"Empty zipfile.", true},
      {"[junk.zip]", false},
      {"  End-of-central-directory signature not found.  Either this file is not", false},
      {"warning [lead.zip]:  4 extra bytes at beginning or within zipfile", false},
      {"zipinfo:  cannot find or open nosuch.zip, nosuch.zip.zip or nosuch.zip.ZIP.", false},
      {" files, 3 bytes uncompressed", false},
      {"3 filesystems, 3 bytes uncompressed, 3 bytes compressed", false},
      {"3 files", false},
      {"", false},
  };
  // The line itself is the failure message, since the loop gives the rows no names of their own.
  for (const auto& [line, frame] : cases) EXPECT_EQ(is_listing_frame(line), frame) << line;
}

}  // namespace
