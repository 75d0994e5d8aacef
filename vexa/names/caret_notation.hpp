// unzip's caret notation: in a listing it shows a control character of a
// member's name as '^' and a letter (TAB as ^I, ESC as ^[), so that a raw
// LF cannot break the line. The listing writes the control characters that
// unzip leaves raw the same way: DEL as ^?, and a C1 control (U+0080 to
// U+009F, among them CSI, which a terminal reads as ESC [) as M- before the
// caret form of its 7-bit counterpart, as cat -v does: CSI as M-^[.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// `name` with every '^' that is followed by a character from '@' to '_'
// or by '?' decoded: ^@ to ^_ become bytes 0 to 31, ^? becomes 127. None
// when `name` holds no such pair, or when one decodes to NUL, which no
// argument can carry and no name that unzip reads can hold.
std::optional<std::string> caret_decoded(std::string_view name);

// Whether `name` holds a character that the notation writes out: bytes 0
// to 31 and 127, and U+0080 to U+009F in UTF-8.
bool holds_control_character(std::string_view name);

// Which bytes above ASCII the user's locale reads as C1 controls.
enum class c1_controls {
  none,   // none: a page whose bytes 0x80 to 0x9F are letters (CP1251, KOI8-R, GBK)
  utf8,   // the characters U+0080 to U+009F, as UTF-8 writes them
  bytes,  // the bytes 0x80 to 0x9F: ASCII (C, POSIX) and ISO 8859
};

// `name` with every control character in the notation: C0 ones and DEL
// as ^X, C1 ones, of `c1`, as M-^X.
std::string caret_rendered(std::string_view name, c1_controls c1);

// Whether `text` holds a byte from DEL up: none in most names, and the
// listing asks of every block of unzip's lines, so it is a loop the
// compiler widens.
bool holds_delete_or_above(std::string_view text);

// `name`, one of unzip's, in which unzip wrote C0 controls as ^X already,
// with DEL and the C1 controls of `c1` written out too; nullopt where it
// holds none of them.
std::optional<std::string> with_raw_controls_rendered(std::string_view name, c1_controls c1);
