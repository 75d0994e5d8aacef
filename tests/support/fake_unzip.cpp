// A stand-in for unzip, for what the real one cannot be made to do: given
// bytes on its streams, a given status, death by a given signal. It records
// its argument vector and the descriptors it inherited, one entry a line.
//   FAKE_UNZIP_ARGS    file to receive the arguments after the program name
//   FAKE_UNZIP_FDS     file to receive the open descriptor numbers
//   FAKE_UNZIP_PID     file to receive the process id
//   FAKE_UNZIP_ENV     file to receive the environment, one entry a line
//   FAKE_UNZIP_WAIT    after writing the process id, wait for a signal
//   FAKE_UNZIP_STDOUT  file whose bytes go to standard output
//   FAKE_UNZIP_STDERR  file whose bytes go to standard error
//   FAKE_UNZIP_REPEAT  write FAKE_UNZIP_STDOUT this many times (default 1)
//   FAKE_UNZIP_STATUS  exit status (default 0)
//   FAKE_UNZIP_SIGNAL  signal to end by after writing
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

std::vector<int> open_descriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return fds;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

std::string contents(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) std::exit(141);
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> fds = open_descriptors();
  if (const char* path = setting("FAKE_UNZIP_FDS")) {
    std::ofstream out(path);
    for (int fd : fds) out << fd << '\n';
  }
  if (const char* path = setting("FAKE_UNZIP_ARGS")) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  if (const char* path = setting("FAKE_UNZIP_ENV")) {
    std::ofstream out(path, std::ios::binary);
    for (char** entry = environ; *entry; ++entry) out << *entry << '\n';
  }
  if (const char* path = setting("FAKE_UNZIP_PID")) {
    // Written whole under another name and renamed, so that a reader never
    // sees half a number.
    const std::string partial = std::string(path) + ".partial";
    std::ofstream(partial) << getpid() << '\n';
    std::rename(partial.c_str(), path);
  }
  if (setting("FAKE_UNZIP_WAIT")) {
    for (;;) pause();
  }
  if (const char* path = setting("FAKE_UNZIP_STDERR")) write_all(2, contents(path));
  if (const char* path = setting("FAKE_UNZIP_STDOUT")) {
    const std::string bytes = contents(path);
    const char* repeat = setting("FAKE_UNZIP_REPEAT");
    for (long n = repeat ? std::atol(repeat) : 1; n != 0; --n) write_all(1, bytes);
  }
  if (const char* sig = setting("FAKE_UNZIP_SIGNAL")) {
    signal(std::atoi(sig), SIG_DFL);
    raise(std::atoi(sig));
  }
  const char* code = setting("FAKE_UNZIP_STATUS");
  return code ? std::atoi(code) : 0;
}
