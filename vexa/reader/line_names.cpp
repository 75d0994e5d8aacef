/*
 * Pairs each listing line with the next directory entry, and drops the reader at the first
 * mismatch, so that every later call returns null at once.
 */
#include "line_names.hpp"

#include "vexa/names/shown_names.hpp"

namespace {

bool describes(const member_fields& fields, const directory_entry& entry) {
  return fields.size == entry.uncompressed_size && fields.compressed_size == entry.compressed_size &&
         is_method_word(fields.method, entry.method);
}

}  // namespace

line_names::line_names(int archive_fd, std::uint64_t archive_size, const name_reading& reading)
    : directory(directory_reader::open(archive_fd, archive_size)), decoder(reading.code_page) {}

const std::string* name_for_line(line_names& names, const member_fields& fields) {
  if (!names.directory) return nullptr;
  const directory_entry* entry = names.directory->next();
  if (!entry || !describes(fields, *entry)) {
    names.directory.reset();
    return nullptr;
  }
  std::optional<std::string> shown = shown_name(*entry, names.decoder);
  // The directory stays open here: this entry is already consumed, so the next line still meets
  // its own.
  if (!shown) return nullptr;
  names.name = std::move(*shown);
  return &names.name;
}
