#include "work_file_name.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "vexa/coordination/beside_names.hpp"

namespace fs = std::filesystem;

namespace {

// In a folder with the sticky bit, another user's file under the work
// file's name is his, and stays: the writer takes the next of a few names
// instead, each computed, so that a leftover under any of them is found
// without reading the folder.
constexpr int work_file_names = 8;

fs::path work_file_path(const fs::path& archive, int choice) {
  if (choice == 0) return beside_name(archive, work_file_word);
  return beside_name(archive, std::string(work_file_word) + std::to_string(choice + 1));
}

}  // namespace

unique_fd create_work_file(const fs::path& archive, fs::path& path) {
  for (int choice = 0; choice < work_file_names; ++choice) {
    path = work_file_path(archive, choice);
    unique_fd fd = open_file(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    // A leftover that could not be removed before: the lock says it is
    // nobody's. One that cannot be removed now is another user's.
    if (!fd && errno == EEXIST && ::unlink(path.c_str()) == 0)
      fd = open_file(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd || (errno != EEXIST && errno != EPERM && errno != EACCES)) return fd;
  }
  errno = EEXIST;
  return {};
}

void remove_leftover_work_file(const fs::path& archive) {
  for (int choice = 0; choice < work_file_names; ++choice) (void)::unlink(work_file_path(archive, choice).c_str());
}
