// The first bytes of one file made the first bytes of another: shared
// with it where the file system clones, copied where it does not.
#pragma once

#include <cstdint>

// Gives `to`, from its offset 0, the first `length` bytes of `from`.
// Returns false, with errno set, when they could not all be given.
bool copy_leading_range(int from, int to, std::uint64_t length);
