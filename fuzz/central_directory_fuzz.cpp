// Fuzz target: any bytes, taken as an archive whose central directory vexa
// reads itself (copyout's count of a name's holders, the writer's survey,
// the names shown as their writers meant them). The walk must end, stay
// inside the file, and agree with the count; a shown name holds no control
// character, and names an entry that exists.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.hpp"
#include "lib/unique_fd.hpp"
#include "vexa/names/shown_names.hpp"
#include "vexa/zip/archive_table.hpp"
#include "vexa/zip/central_directory.hpp"
#include "vexa/zip/member_layout.hpp"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const unique_fd file(::memfd_create("archive", MFD_CLOEXEC));
  require(static_cast<bool>(file));
  for (std::size_t put = 0; put < size;) {
    const ssize_t wrote = ::write(file.get(), data + put, size - put);
    require(wrote > 0);
    put += static_cast<std::size_t>(wrote);
  }
  std::uint64_t visited = 0;
  std::string first_name;  // a copy: an entry's bytes last only as long as its visit
  bool first = true;
  const auto extent = walk_central_directory(file.get(), size, [&](const directory_entry& entry) {
    ++visited;
    require(entry.name.size() <= size && entry.extra.size() <= size && entry.comment.size() <= size);
    if (first) {
      first_name = entry.name;
      first = false;
    }
  });
  if (!extent) return 0;
  require(extent->entries == visited && extent->start <= size);
  // The writer's table reads what the walk reads, and finds every member
  // between the leading bytes and the directory.
  if (const auto table = read_archive_table(file.get(), size)) {
    require(table->entries == visited && table->directory_at <= size);
    const member_extents extents(*table);
    for_each_entry(*table, [&](std::uint64_t, const directory_entry& entry) {
      const member_extent extent = extents.of(entry);
      require(extent.begin >= table->leading_size && extent.begin < extent.end && extent.end <= table->directory_at);
    });
    // The layout check reads every entry's local header, inside the file.
    (void)layout_is_sound(file.get(), *table, extents);
    (void)extents_are_sound(file.get(), *table, extents);
  }
  if (visited > 0) {
    const auto holders = members_stored_as(file.get(), size, first_name);
    require(holders.has_value() && holders->count >= 1);
  }
  // 932 has lead bytes, 437 a character for every byte.
  for (const int page : {932, 437}) {
    const auto shown = read_shown_names(file.get(), size, {.utf8_locale = true, .code_page = page});
    require(shown.has_value() && shown->entries == visited);
    std::uint64_t next = 0;
    for (const name_override& name : shown->overrides) {
      require(name.index >= next && name.index < visited);
      next = name.index + 1;
      for (const char c : name.shown) require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    }
  }
  return 0;
}
