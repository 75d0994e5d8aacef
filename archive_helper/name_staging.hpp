// zip stores a file under the path it is given, so a member's name is built
// as a path in a private staging folder, and zip runs there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "private_folder.hpp"

// The staging folder: under TMPDIR, else /tmp.
std::filesystem::path staging_parent();

// Makes `member`'s parent folders under `name_staging` and, as its leaf, a link
// to `source` (an absolute path), which zip follows: the bytes, mode and
// time stored are SOURCE's.
bool stage_file(const private_folder& name_staging, std::string_view member, const std::filesystem::path& source);

// Makes the folder `folder` (with its parents) under `name_staging`.
bool stage_folder(const private_folder& name_staging, std::string_view folder);

// A staged path as zip must be given it: zip reads a name that is just "-"
// from standard input, even after "--", and strips a leading "./".
std::string zip_path_argument(std::string_view name);
