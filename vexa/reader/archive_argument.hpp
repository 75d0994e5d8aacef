// The archive that vexa reads, found as unzip would find it, and named to
// unzip so that unzip opens exactly that file.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "lib/unique_fd.hpp"

// How unzip is to be given the archive.
enum class archive_naming {
  // By its name, where unzip cannot misread that (its messages then name
  // the archive as the user did), else by descriptor.
  by_name_where_safe,
  // Always by descriptor, so that what unzip reads is the file checked here.
  by_descriptor,
};

struct archive_argument {
  std::string text;      // what unzip is given
  unique_fd fd;          // the archive as opened here; empty when none was found
  struct stat about {};  // of fd
  // status::success, or unzip_status::no_archive when vexa knows that unzip
  // would find no archive: nothing of the name can be opened and the name
  // holds a pattern, or what was found is no regular file (a FIFO would
  // hold unzip at its open, a folder is none).
  int status = 0;
  bool by_descriptor = false;  // whether text is /dev/fd/N of fd
  std::string opened;          // the name that fd was opened by, with its suffix

  // The descriptor that unzip must inherit, or -1.
  int inherited_fd() const noexcept { return by_descriptor ? fd.get() : -1; }
};

// unzip looks for ARCHIVE, then ARCHIVE.zip, then ARCHIVE.ZIP, passing over
// folders; vexa opens them itself in that order, each taken literally. unzip matches an
// archive name as a wildcard pattern (x[1].zip would list x1.zip, b*.zip
// every archive whose name begins with b), reads one that begins with '-'
// as options, and writes one that holds a line feed across two lines. So
// such a name goes as /dev/fd/N of the file found, and a leading '-' gets
// "./". A name that nothing opens goes as it stands when unzip may look for
// it (its status and words then say why), and gives no_archive when it
// holds a pattern or names a folder.
archive_argument find_archive(std::string_view path, archive_naming naming);
