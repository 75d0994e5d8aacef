// The work file that a writer makes beside the archive: hidden, named after
// the archive, and marked so that no file of a user's can pass for one.
// .NAME.vexa-RRRRRR-CCCCCCCC: R six random letters or digits, C the CRC-32
// of the archive's whole file name and R, in hexadecimal. Where the archive's
// name is long, NAME is cut so that the whole fits a file name (255 bytes);
// the CRC still covers all of it.
#pragma once

#include <filesystem>

#include "shared/unique_fd.hpp"

// Makes a new work file beside `archive`, mode 0600, and puts its path in
// `path`; empty, with errno set, when that failed.
unique_fd create_work_file(const std::filesystem::path& archive, std::filesystem::path& path);

// Whether `name`, a file name in the archive's folder, is a work file of
// `archive`.
bool is_work_file_of(const std::filesystem::path& archive, std::string_view name);

// A writer killed outright (SIGKILL, a power cut) leaves its work file
// beside the archive. Called under the lock, with the name checked to lead
// to the locked file, when no other writer of this archive is at work:
// every work file of `archive` there is a leftover, and goes.
void remove_leftover_work_files(const std::filesystem::path& archive);
