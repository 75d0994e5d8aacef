// What copyout is asked, and what a reading of the member came to: the
// pieces that every step of copyout's plan (copyout_plan.hpp) takes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "archive_argument.hpp"
#include "lib/unique_fd.hpp"
#include "vexa/names/code_page.hpp"
#include "vexa/zip/central_directory.hpp"

struct destination {
  unique_fd fd;
  struct stat about {};
  // A regular DEST is unzip's own standard output, and its size says what
  // unzip wrote; anything else (a pipe, a FIFO, a device) has no size to
  // ask, so unzip's output passes through vexa, which counts it and sees
  // the writes that fail.
  bool regular() const noexcept { return S_ISREG(about.st_mode); }
};

struct copyout_request {
  archive_argument archive;       // found, and held under the reading lock (reading_guard.hpp)
  std::string_view archive_name;  // as the user named it, for a password's prompt
  std::string_view member;        // as the listing showed it
  destination dest;
  name_reading reading;   // how the names are read, as the environment says
  unique_fd null_device;  // where unzip's messages go
};

// The request, with DEST opened and emptied and the archive locked;
// nullopt with `status` saying why copyout ends at once.
struct opened_request {
  int status = 0;
  std::optional<copyout_request> request;
};
opened_request open_request(std::string_view archive, std::string_view member, std::string_view destination_path);

// What a reading came to.
struct extraction {
  int status = 0;
  std::optional<name_holders> holders;  // of the name read
  std::uint64_t relayed = 0;            // the bytes passed on to a DEST that is no regular file
  int write_error = 0;                  // why passing them on failed
  bool handed_over = false;             // unzip was stopped for the decoder, DEST left empty
};

bool truncate_to(int fd, std::uint64_t size);

// DEST emptied for a writer that comes after unzip: unzip's writes moved
// the offset that DEST's descriptor shares with every child, and a write
// from there would leave a hole of zeros before the member's bytes.
bool empty_for_next_writer(int fd);
