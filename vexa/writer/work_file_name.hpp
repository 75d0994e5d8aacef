// The work file that a writer makes beside the archive, under the name
// that beside_names.hpp gives it. Earlier writers named theirs
// .NAME.vexa-RRRRRR-CCCCCCCC, R six random letters or digits and C the
// CRC-32 of the archive's whole file name and R; the sweep still knows
// them where the folder can be read.
#pragma once

#include <filesystem>

#include "lib/unique_fd.hpp"

// Makes a new work file beside `archive`, mode 0600, and puts its path in
// `path`; empty, with errno set, when that failed. Called under the lock.
unique_fd create_work_file(const std::filesystem::path& archive, std::filesystem::path& path);

// Whether `name`, a file name in the archive's folder, is a work file of
// `archive` by the earlier writers' rule.
bool is_work_file_of(const std::filesystem::path& archive, std::string_view name);

// A writer killed outright (SIGKILL, a power cut) leaves its work file
// beside the archive. Called under the lock, with the name checked to lead
// to the locked file, when no other writer of this archive is at work:
// every work file of `archive` there is a leftover, and goes: the one of
// its own name whatever the folder's mode, and earlier writers' where the
// folder can be read.
void remove_leftover_work_files(const std::filesystem::path& archive);
