// unzip's caret notation: in a listing it shows a control character of a
// member's name as '^' and a letter (TAB as ^I, ESC as ^[), so that a raw
// LF cannot break the line. This is the way back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// `name` with every '^' that is followed by a character from '@' to '_'
// or by '?' decoded: ^@ to ^_ become bytes 0 to 31, ^? becomes 127. None
// when `name` holds no such pair, or when one decodes to NUL, which no
// argument can carry and no name that unzip reads can hold.
std::optional<std::string> caret_decoded(std::string_view name);

// Whether `name` holds a byte that the notation writes as a caret pair
// (bytes 0 to 31, and 127).
bool holds_control_character(std::string_view name);
