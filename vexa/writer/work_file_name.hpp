// The work file that a writer makes beside the archive, under the name
// that beside_names.hpp gives it, or, where another user's file holds that
// name in a folder with the sticky bit, one of a few others made so. A writer looks up that name alone, and
// never reads the folder: a folder of many files costs every write as
// much as an empty one, and a drop box (mode 0333) cannot be read.
#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "lib/unique_fd.hpp"

// Makes a new work file beside `archive`, mode 0600, and puts its path in
// `path`; empty, with errno set, when that failed. Called under the lock.
unique_fd create_work_file(const std::filesystem::path& archive, int archive_fd, const struct stat& about,
                           std::filesystem::path& path);

// A writer killed outright (SIGKILL, a power cut) leaves its work file
// beside the archive. Called under the lock, with the name checked to lead
// to the locked file, when no other writer of this archive is at work: a
// work file of `archive` there is a leftover, and goes, whatever the
// folder's mode.
void remove_leftover_work_file(const std::filesystem::path& archive, int archive_fd, const struct stat& about);
