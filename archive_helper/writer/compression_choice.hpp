// Whether a new member is deflated or stored: deflate never makes an
// archive hold more than the bytes themselves. libzip deflates whatever it
// is given, so that random or already compressed bytes would grow; so a
// first pass deflates the bytes into nothing but a count.
#pragma once

#include <cstdint>

// The deflate level vexa asks libzip for, and measures with: zlib's
// default, which costs a third of the time of its best for a few per
// cent more bytes.
inline constexpr int deflate_level = 6;

// Whether deflating the `size` bytes of `fd`, from offset 0, at
// deflate_level gives fewer bytes than `size`. Reads no further than it
// must to tell; false when `fd` cannot be read.
bool deflate_makes_smaller(int fd, std::uint64_t size);
