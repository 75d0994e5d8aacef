// Character classes of ASCII alone, the same under every locale: what the
// programs read (a size argument, a child's output) is ASCII where it
// matters, whatever language the user reads.
#pragma once

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
