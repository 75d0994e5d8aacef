// What stands in an archive before its first member: the program of a
// self-extracting archive, say, which a rewrite must keep.
#pragma once

#include <cstdint>
#include <optional>

// The offset of the archive's first local header, as its central directory
// gives it (its end when there are no members); nullopt when the end of the
// central directory cannot be found or the directory cannot be read.
std::optional<std::uint64_t> leading_data_size(int archive_fd, std::uint64_t archive_size);
