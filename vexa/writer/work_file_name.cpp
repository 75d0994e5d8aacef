#include "work_file_name.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "vexa/coordination/beside_names.hpp"

namespace fs = std::filesystem;

namespace {

// In a shared folder, another user's file under the work file's name is
// his, and stays: the writer takes the next of a few names instead, each
// computed, so that a leftover under any of them is found without reading
// the folder; and where another user holds them all, a name of chance,
// which a kill would leave behind for the user to remove.
constexpr int work_file_names = 8;
constexpr int chance_names = 16;

fs::path work_file_path(const fs::path& archive, int choice) {
  if (choice == 0) return beside_name(archive, work_file_word);
  return beside_name(archive, std::string(work_file_word) + std::to_string(choice + 1));
}

fs::path chance_path(const fs::path& archive) {
  unsigned value = 0;
  if (::getrandom(&value, sizeof value, 0) != sizeof value) value = static_cast<unsigned>(::getpid());
  char word[16];
  std::snprintf(word, sizeof word, "work-%08x", value);
  return beside_name(archive, word);
}

unique_fd create_at(const fs::path& path) { return open_file(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600); }

}  // namespace

unique_fd create_work_file(const fs::path& archive, int archive_fd, const struct stat& about, fs::path& path) {
  for (int choice = 0; choice < work_file_names; ++choice) {
    path = work_file_path(archive, choice);
    unique_fd fd = create_at(path);
    // A leftover that could not be removed before: the lock says it is
    // nobody's at work. One of another user's stays, and so does one that
    // the folder lets nobody but its user remove.
    if (!fd && errno == EEXIST) {
      if (!remove_writers_leftover(path, archive_fd, about)) continue;
      fd = create_at(path);
    }
    if (fd || errno != EEXIST) return fd;
  }
  for (int tries = 0; tries < chance_names; ++tries) {
    path = chance_path(archive);
    unique_fd fd = create_at(path);
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return {};
}

void remove_leftover_work_file(const fs::path& archive, int archive_fd, const struct stat& about) {
  for (int choice = 0; choice < work_file_names; ++choice)
    (void)remove_writers_leftover(work_file_path(archive, choice), archive_fd, about);
}
