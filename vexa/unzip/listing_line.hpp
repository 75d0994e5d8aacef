// One line of unzip's long listing (-Z -l) turned into a line shaped like
// `ls -l`. Pure: no I/O, no allocation beyond growing the output string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Which way round token 7, the date, is written. UnZip 6 writes 26-Dec-21
// for 21 December 2026; UnZip 5 wrote 21-Dec-26.
enum class date_order { day_first, year_first };

// UnZip 6, and only it, writes a line beginning "Zip file size:" after the
// archive's name and before every member line: once it has been seen, the
// dates that follow are year first.
date_order date_order_after(std::string_view line, date_order current);

// Whether `line` is part of the listing's frame rather than a message:
// unzip's heading ("Archive:", "Zip file size:"), its closing total ("3
// files, 1234 bytes uncompressed, ..."), or "Empty zipfile.", which stands
// for the total of an archive with no members.
bool is_listing_frame(std::string_view line);

// What a member line says of its entry besides the name: what the central
// directory says too, so that the two can be matched line by entry.
struct member_fields {
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::string_view method;  // unzip's word for it: "defN", "stor", "u093"
};

// Whether `word`, the method token of a member line, is what unzip writes
// for `method`.
bool is_method_word(std::string_view word, std::uint16_t method);

// Appends the ls -l line for `line` (one line of the listing, without its
// LF) to `out` and returns true; returns false, appending nothing, for a
// line that names no member (headings, totals, unzip's messages). Where
// `name_at` is given, it is set to where in `out` the line's name begins.
// `fields`, where given, is set to the line's fields, views into `line`.
bool append_member_line(std::string_view line, date_order order, std::string& out, std::size_t* name_at = nullptr,
                        member_fields* fields = nullptr);
