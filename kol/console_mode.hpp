// Changes the console's text mode to a number of columns and lines.
#pragma once

#include <cstdint>

#include "video_services.hpp"

// Blanks the screen as it is now, then asks for the current mode with only
// the columns and rows replaced (the low 16 bits of each). Returns the mode
// set's result code; when the current mode cannot be read, nothing is
// blanked or set and the query's code is returned.
std::uint16_t set_console_size(video_services& video, std::int32_t columns, std::int32_t lines);
