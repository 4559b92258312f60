/*
 * Starts other programs with posix_spawnp from argument vectors, never a shell, and can send their
 * standard output into a pipe. Spawn builds the null-ended pointer array and the optional
 * redirection; StartProgram and RunProgram both go through it, and WaitProgram turns a wait status
 * into one number for both. RunProgram reads the pipe to its end before it waits.
 */
#include "child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

extern char** environ;

namespace {

// The pointers borrow argv's strings, so argv must outlive the returned vector; the final nullptr
// ends the list as exec requires.
std::vector<char*> Pointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

pid_t Spawn(const std::vector<std::string>& argv, int outputFd) {
  if (argv.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The given descriptor becomes the child's standard output; without one the child shares ours.
  if (outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  std::vector<char*> pointers = Pointers(argv);
  pid_t pid = -1;
  const int result = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : -1;
}

}  // namespace

int WaitProgram(pid_t pid) {
  int status = 0;
  // A wait interrupted by a signal is retried; any other error gives -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by signal 9 gives 137, the shell's convention.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

pid_t StartProgram(const std::vector<std::string>& argv) { return Spawn(argv, -1); }

ChildResult RunProgram(const std::vector<std::string>& argv, bool capture) {
  ChildResult result;
  int pipeFds[2] = {-1, -1};
  if (capture && pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  const pid_t pid = Spawn(argv, capture ? pipeFds[1] : -1);
  // The parent closes its write end at once, so read sees end of file when the child exits;
  // otherwise the loop would never end.
  if (capture) close(pipeFds[1]);
  if (pid < 0) {
    if (capture) close(pipeFds[0]);
    return result;
  }
  if (capture) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
      if (got > 0) {
        result.output.append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
    close(pipeFds[0]);
  }
  result.status = WaitProgram(pid);
  // posix_spawnp reports a program it could not find as exit status 127.
  result.started = result.status != 127;
  return result;
}
