// Lines of unzip's long listing, and the ls -l lines vexa makes of them, as
// the tests of the conversion and of list write them.
#pragma once

#include <string>
#include <string_view>

// One member line of `unzip -Z -l`, as UnZip 6 writes it.
inline std::string member(std::string_view size, std::string_view date, std::string_view name,
                          std::string_view mode = "-rw-r--r--") {
  return std::string(mode) + "  3.0 unx " + std::string(size) + " tx      567 defN " + std::string(date) + " 14:05 " +
         std::string(name);
}

// unzip's line for a stored member of that size, as write_raw_archive
// writes one: what vexa matches with the member's entry.
inline std::string stored_member(std::string_view size, std::string_view date, std::string_view name) {
  return "-rw-r--r--  2.0 fat " + std::string(size) + " bx " + std::string(size) + " stor " + std::string(date) +
         " 14:05 " + std::string(name);
}

// The line that list writes for a file member.
inline std::string file_line(std::string_view size_field, std::string_view date, std::string_view name) {
  return "-rw-r--r--   1 0        0        " + std::string(size_field) + " " + std::string(date) + " 14:05 " +
         std::string(name) + "\n";
}
