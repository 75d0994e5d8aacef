#include "work_file_name.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vexa/coordination/beside_names.hpp"

namespace fs = std::filesystem;

unique_fd create_work_file(const fs::path& archive, fs::path& path) {
  path = beside_name(archive, work_file_word);
  unique_fd fd = open_file(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  // A leftover that could not be removed before: the lock says it is
  // nobody's.
  if (!fd && errno == EEXIST && ::unlink(path.c_str()) == 0)
    fd = open_file(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  return fd;
}

void remove_leftover_work_file(const fs::path& archive) {
  (void)::unlink(beside_name(archive, work_file_word).c_str());
}
