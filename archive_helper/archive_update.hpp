// Writing an archive through zip without ever losing it. zip replaces an
// archive by unlinking it and then renaming its new file to the name, so
// for a moment there is no archive; a crash there leaves only zip's
// temporary file. So zip never touches the archive: it writes the new one
// into a replacement folder beside it, and vexa renames that over the archive.
// Writers of one archive take turns by an exclusive lock on it; readers
// need none, since the name always holds a whole archive, old or new.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "private_folder.hpp"
#include "unique_fd.hpp"

struct archive_update {
  std::filesystem::path archive;  // ARCHIVE with its links resolved
  unique_fd lock;                 // held until the new archive is in place
  struct stat original {};
  std::optional<private_folder> replacement_folder;  // where the new archive is made: beside the old one
};

// Locks ARCHIVE and makes the replacement folder. Returns status::success, or
// status::failure when ARCHIVE is missing, is no file, cannot be locked,
// or the replacement folder cannot be made.
int begin_update(std::string_view archive, archive_update& update);

// The archive as zip and unzip are to read it: a link in the replacement folder,
// so that no suffix rule or pattern of theirs can take another file.
std::string archive_to_read(const archive_update& update);

// Runs zip on the archive with `arguments` after it, in `working_directory`
// (null: vexa's own), and puts the new archive in place when zip succeeds.
// Returns 0, zip's status, 128 plus the signal that ended it,
// status::not_started when zip could not be started, or status::failure
// when the new archive could not be put in place; the archive is then as
// it was.
int zip_and_replace(archive_update& update, std::span<const std::string> arguments, const char* working_directory);
