// vexa mkdir ARCHIVE DIR: the folder entry DIR/ added.
#pragma once

#include <string_view>

// Returns as copy_in; DIR may be given with or without its trailing '/'.
int make_folder(std::string_view archive, std::string_view folder);
