// Bytes of one file made bytes of another: shared with it where the file
// system clones, copied in the kernel or read and written where it does not.
#pragma once

#include <cstdint>

// Gives `to`, from `to_at` on, the `length` bytes of `from` from `from_at`
// on. Returns false, with errno set, when they could not all be given
// (ECANCELED when the program was interrupted).
bool copy_range(int from, std::uint64_t from_at, int to, std::uint64_t to_at, std::uint64_t length);
