// PPMd (method 98), which only libarchive reads among the libraries at
// hand. libarchive is given the member alone, decrypted, behind a local
// header made for it, so that the one entry its streaming reader yields is
// that member whatever the archive around it holds: names that libarchive
// takes as others (`\` as `/`), names that several hold, bytes before the
// archive, a member's mode.
#pragma once

#include "own_decoding.hpp"

// The methods the decoder reads through libarchive.
other_methods libarchive_methods();
