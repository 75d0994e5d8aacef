// Where a program's own helper programs are installed: at a fixed place
// relative to the running binary, never found through argv[0] or PATH,
// which the caller controls.
#pragma once

#include <filesystem>
#include <optional>

// `relative` taken from the folder that holds the running binary; nullopt
// when the running binary cannot be told.
std::optional<std::filesystem::path> installed_path(const char* relative);
