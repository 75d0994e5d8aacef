#include "header_fixes.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <random>

#include "shared/central_directory.hpp"
#include "shared/name_rules.hpp"
#include "shared/positioned_io.hpp"
#include "shared/zip_fields.hpp"

namespace {

// Where the flags lie in each kind of header: a local one lacks the two bytes for the version that
// made it, so its flags come two bytes sooner.
constexpr std::size_t central_flags_at = 8;
constexpr std::size_t local_flags_at = 6;
// Where the search for IDs that no header holds begins: none that a
// known tool writes lies near it.
constexpr std::uint16_t first_stand_in = 0xa5a0;

struct local_header {
  std::string fixed;  // its first 30 bytes
  std::string extra;
  // Counted from the start of the file, not of the header, so that a field's place in `extra` can
  // be added to it directly.
  std::uint64_t extra_at = 0;
};

std::optional<local_header> read_local_header(int fd, std::uint64_t at) {
  local_header header;
  header.fixed.resize(local_header_size);
  if (!read_exactly_at(fd, header.fixed.data(), local_header_size, at) ||
      little_endian(header.fixed, 0, 4) != local_header_signature)
    return std::nullopt;
  // The local header's own sizes count, as its extra fields may differ from the central ones. With
  // a header at 100 and a name of 5 bytes, the extra fields begin at 100 + 30 + 5 = 135.
  const std::size_t name_size = little_endian(header.fixed, 26, 2);
  header.extra.resize(little_endian(header.fixed, 28, 2));
  header.extra_at = at + local_header_size + name_size;
  if (!read_exactly_at(fd, header.extra.data(), header.extra.size(), header.extra_at)) return std::nullopt;
  return header;
}

// Bytes to put at `at` in the new archive.
struct patch {
  std::uint64_t at;
  std::string bytes;
};

// ZIP numbers are stored low byte first: 0xa5a0 becomes the bytes a0, a5.
patch number_at(std::uint64_t at, std::uint16_t value) {
  return {at, std::string{static_cast<char>(value & 0xff), static_cast<char>(value >> 8)}};
}

// Written, then read back: a file system that loses a write back into the
// middle of a file it is writing (FAT through fusefat) must fail the
// write, not leave a stand-in in the archive.
bool write_patches(int fd, const std::vector<patch>& patches) {
  const bool written = std::all_of(patches.begin(), patches.end(), [&](const patch& p) {
    return write_all_at(fd, p.bytes.data(), p.bytes.size(), p.at);
  });
  return written && std::all_of(patches.begin(), patches.end(), [&](const patch& p) {
           std::string found(p.bytes.size(), '\0');
           return read_exactly_at(fd, found.data(), found.size(), p.at) && found == p.bytes;
         });
}

}  // namespace

bool is_stand_in(const header_fixes& fixes, std::uint16_t id) {
  return !fixes.disguised.empty() && (id == fixes.name_stand_in || id == fixes.comment_stand_in);
}

bool plan_header_fixes(int archive_fd, std::uint64_t archive_size, header_fixes& fixes) {
  // One flag for each possible 16-bit ID.
  std::vector<bool> used(0x10000);
  std::vector<std::uint64_t> locals;
  const auto extent = walk_central_directory(archive_fd, archive_size, [&](const directory_entry& entry) {
    const std::uint64_t extra_at = entry.header_at + central_header_size + entry.name.size();
    bool holds = false;
    for_each_extra_field(entry.extra, [&](std::uint16_t id, std::size_t at, std::string_view) {
      used[id] = true;
      if (!is_unicode_field(id)) return;
      fixes.disguised.push_back({extra_at + at, id});
      holds = true;
    });
    if (holds) locals.push_back(entry.local_offset);
  });
  if (!extent) return false;
  if (fixes.disguised.empty()) return true;
  for (const std::uint64_t local : locals) {
    // Offsets in the directory leave out `uncounted` bytes, which must be added to get a place in
    // the file.
    const std::optional<local_header> header = read_local_header(archive_fd, local + extent->uncounted);
    if (!header) return false;
    for_each_extra_field(header->extra, [&](std::uint16_t id, std::size_t at, std::string_view) {
      used[id] = true;
      if (is_unicode_field(id)) fixes.disguised.push_back({header->extra_at + at, id});
    });
  }
  std::uint16_t candidate = first_stand_in;
  const auto unused = [&] {
    while (used[candidate] || candidate == zip64_field_id || is_unicode_field(candidate)) ++candidate;
    used[candidate] = true;
    return candidate;
  };
  fixes.name_stand_in = unused();
  fixes.comment_stand_in = unused();
  for (field_id_at& field : fixes.disguised)
    field.id = field.id == unicode_path_id ? fixes.name_stand_in : fixes.comment_stand_in;
  // disguise_fields searches by halves and needs this order; the central fields were added before
  // the local ones, which lie earlier in the file.
  std::sort(fixes.disguised.begin(), fixes.disguised.end(),
            [](const field_id_at& a, const field_id_at& b) { return a.at < b.at; });
  return true;
}

void disguise_fields(const header_fixes& fixes, std::uint64_t at, char* bytes, std::size_t size) {
  // A read may begin between the two bytes of an ID, so the search starts one byte early. For a
  // field at 99 and a read at 100, only the ID's high byte is put in, at bytes[0]. A read that
  // ends inside an ID gets only the low byte.
  const std::uint64_t from = at > 0 ? at - 1 : 0;
  auto field = std::lower_bound(fixes.disguised.begin(), fixes.disguised.end(), from,
                                [](const field_id_at& f, std::uint64_t position) { return f.at < position; });
  for (; field != fixes.disguised.end() && field->at < at + size; ++field) {
    for (std::uint64_t k = 0; k < 2; ++k) {
      const std::uint64_t position = field->at + k;
      if (position >= at && position < at + size) bytes[position - at] = static_cast<char>(field->id >> (8 * k));
    }
  }
}

bool restore_headers(int work_fd, std::uint64_t work_size, const header_fixes& fixes) {
  if (fixes.disguised.empty() && fixes.added_stand_in.empty()) return true;
  const auto real_id = [&](std::uint16_t id) -> std::optional<std::uint16_t> {
    if (fixes.disguised.empty()) return std::nullopt;
    if (id == fixes.name_stand_in) return unicode_path_id;
    if (id == fixes.comment_stand_in) return unicode_comment_id;
    return std::nullopt;
  };
  std::vector<patch> patches;
  std::vector<std::uint64_t> locals;
  struct {
    bool renamed = false;
    std::uint64_t header_at = 0;
    std::uint16_t flags = 0;
    std::uint64_t local = 0;
  } last;
  const auto extent = walk_central_directory(work_fd, work_size, [&](const directory_entry& entry) {
    const std::uint64_t extra_at = entry.header_at + central_header_size + entry.name.size();
    bool holds = false;
    for_each_extra_field(entry.extra, [&](std::uint16_t id, std::size_t at, std::string_view) {
      if (const auto real = real_id(id)) {
        patches.push_back(number_at(extra_at + at, *real));
        holds = true;
      }
    });
    if (holds) locals.push_back(entry.local_offset);
    last = {.renamed = !fixes.added_stand_in.empty() && entry.name == fixes.added_stand_in,
            .header_at = entry.header_at,
            .flags = entry.flags,
            .local = entry.local_offset};
  });
  if (!extent) return false;
  // The flag as libzip would have set it for the name.
  const bool flag = is_valid_utf8(fixes.added_name) && !is_plain_ascii(fixes.added_name);
  if (last.renamed) {
    if (flag)
      patches.push_back(
          number_at(last.header_at + central_flags_at, static_cast<std::uint16_t>(last.flags | utf8_flag)));
    patches.push_back({last.header_at + central_header_size, fixes.added_name});
    locals.push_back(last.local);
  }
  for (const std::uint64_t local : locals) {
    const std::uint64_t at = local + extent->uncounted;
    const std::optional<local_header> header = read_local_header(work_fd, at);
    if (!header) return false;
    for_each_extra_field(header->extra, [&](std::uint16_t id, std::size_t field_at, std::string_view) {
      if (const auto real = real_id(id)) patches.push_back(number_at(header->extra_at + field_at, *real));
    });
    if (last.renamed && local == last.local) {
      // Taken from the local header itself, whose flags need not equal the central ones; the other
      // bits are kept.
      const auto flags = static_cast<std::uint16_t>(little_endian(header->fixed, local_flags_at, 2));
      if (flag) patches.push_back(number_at(at + local_flags_at, static_cast<std::uint16_t>(flags | utf8_flag)));
      patches.push_back({at + local_header_size, fixes.added_name});
    }
  }
  // Nothing is written until all the headers have been read, so a header that cannot be read
  // leaves the work file as it was.
  return write_patches(work_fd, patches);
}

namespace {

// libzip guesses: plain ASCII as such, valid UTF-8 as UTF-8 (and then sets
// the flag), and anything else as the DOS code page, stored unflagged as
// the bytes it is.
constexpr zip_flags_t name_encoding = ZIP_FL_ENC_GUESS;

// How many stand-ins are tried before the name is given up.
constexpr unsigned stand_in_attempts = 1000;

// `name` with every byte that is not ASCII replaced by a letter: the same
// length, folders and '/' where they were.
std::string stand_in_for(std::string_view name, unsigned attempt) {
  // The engine treats a seed of 0 as 1, so without the + 1 the first two attempts would give the
  // same letters.
  std::minstd_rand letters(attempt + 1);
  std::string stand_in(name);
  for (char& c : stand_in) {
    // Works on bytes, not characters: an "é" in UTF-8 is two bytes and becomes two letters, which
    // keeps the length.
    if (static_cast<unsigned char>(c) >= 0x80) c = static_cast<char>('a' + letters() % 26);
  }
  return stand_in;
}

// Looks at the archive's latest error, so it must be called right after the add that failed.
bool refused_as_taken(zip_t* zip) { return zip_error_code_zip(zip_get_error(zip)) == ZIP_ER_EXISTS; }

}  // namespace

zip_int64_t add_under_name(zip_t* zip, std::string_view name, header_fixes& fixes,
                           const std::function<zip_int64_t(const char*, zip_flags_t)>& add) {
  const std::string given(name);
  const zip_int64_t added = add(given.c_str(), name_encoding);
  if (added >= 0 || is_plain_ascii(name) || !refused_as_taken(zip)) return added;
  for (unsigned attempt = 0; attempt < stand_in_attempts; ++attempt) {
    std::string stand_in = stand_in_for(name, attempt);
    const zip_int64_t index = add(stand_in.c_str(), name_encoding);
    if (index >= 0) {
      fixes.added_stand_in = std::move(stand_in);
      fixes.added_name = given;
      return index;
    }
    // Another name helps only against a clash; any other error would come back on each attempt.
    if (!refused_as_taken(zip)) return -1;
  }
  return -1;
}
