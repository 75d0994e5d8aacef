// The hidden files that a writer keeps beside an archive for a while: its
// work file and its rollback record. Each is named after the archive alone,
// .NAME.vexa-WORD-CCCCCCCC, C the CRC-32 of the archive's whole file name
// and WORD, in hexadecimal, so that the next run finds one by its name,
// without reading the folder (a drop box, mode 0333, cannot be read), and
// no file of a user's passes for one. NAME is cut where the whole would not
// fit in a file name (255 bytes); the CRC still covers all of it. Writers
// of one archive take turns under its lock, so one name each is enough.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

inline constexpr std::string_view work_file_word = "work";
inline constexpr std::string_view rollback_record_word = "undo";

std::filesystem::path beside_name(const std::filesystem::path& archive, std::string_view word);

// Removes the file at `path` where a writer of the archive open as
// `archive_fd`, `about` its status, could have left it: a regular file of
// the caller's, root's, or a user's who may write the archive. Another
// user's file under the name (planted in a shared folder, or a link)
// stays, whatever the caller may remove. Whether it is gone.
bool remove_writers_leftover(const std::filesystem::path& path, int archive_fd, const struct stat& about);

// `name` cut to at most `room` bytes, never inside a UTF-8 character, which
// a file system that checks names would refuse.
std::string_view cut_to_fit(std::string_view name, std::size_t room);
