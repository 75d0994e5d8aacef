// The floor of any reader of unzip's listing through a pipe: runs
// `unzip -Z -l ARCHIVE` into a pipe as vexa does (1 MiB, a 1 ms pause after a
// short read) and throws the bytes away. What vexa costs beyond this is its
// own; what this costs beyond `unzip -Z -l >/dev/null` is the pipe's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return 1;
  fcntl(ends[0], F_SETPIPE_SZ, 1 << 20);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  char* args[] = {const_cast<char*>("unzip"), const_cast<char*>("-Z"), const_cast<char*>("-l"), argv[1], nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "unzip", &actions, nullptr, args, environ) != 0) return 1;
  close(ends[1]);
  std::vector<char> buffer(320 * 1024);
  std::size_t total = 0;
  for (ssize_t got; (got = read(ends[0], buffer.data(), buffer.size())) > 0;) {
    total += static_cast<std::size_t>(got);
    if (total >= 64 * 1024 && got < 64 * 1024) {
      const timespec pause{0, 1'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  int status;
  waitpid(pid, &status, 0);
  return 0;
}
