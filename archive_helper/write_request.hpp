// The command lines that change an archive, which vexa's writer serves.
#pragma once

#include <span>
#include <string_view>

// copyin with three arguments; rm, mkdir or rmdir with two.
bool is_write_request(std::span<const std::string_view> args);
