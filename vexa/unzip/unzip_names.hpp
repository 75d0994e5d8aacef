// unzip's names of an archive's members: how unzip renders each stored
// name under the user's locale, the names it matches a name it is given
// against.
#pragma once

#include <string>
#include <vector>

// unzip's name of every member, as `unzip -Z -1` shows them, with its
// messages left out. `archive` is a path or /dev/fd/N for `passed_fd`.
// Returns unzip's status (0, or 1 for an archive without members, which
// has none), or status::failure where its output could not be read.
int read_unzip_names(const std::string& archive, int passed_fd, std::vector<std::string>& names);
