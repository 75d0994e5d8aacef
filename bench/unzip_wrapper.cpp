// The floor of any program that runs `unzip -p` for each member a file
// manager copies out and waits for it: `unzip_wrapper DEST ARCHIVE NAME`
// opens DEST, starts unzip on it and ends with unzip's status, doing
// nothing else. What vexa copyout costs beyond this is its own; what this
// costs beyond `unzip -p` is that of a second process.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int dest = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (dest < 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, dest, 1);
  char* args[] = {const_cast<char*>("unzip"), const_cast<char*>("-p"), argv[2], argv[3], nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "unzip", &actions, nullptr, args, environ) != 0) return 1;
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0) {
  }
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1;
}
