/*
 * Starts the program with posix_spawnp, with standard input and error on /dev/null and standard
 * output on the write end of a close-on-exec pipe. It then reads the pipe until end of file and
 * waits for the child, so the child is not left a zombie. Scope guards close both ends and free
 * the spawn actions on every return.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform.h"
#include "scope_guard.h"

extern char** environ;

Result<std::string> capture_stdout(const std::vector<std::string>& argv) {
  int fds[2];
  if (!platform::make_cloexec_pipe(fds)) return Error(std::strerror(errno));
  ScopeGuard close_read([&] { close(fds[0]); });
  ScopeGuard close_write([&] { close(fds[1]); });

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  ScopeGuard destroy_actions([&] { posix_spawn_file_actions_destroy(&actions); });
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  if (rc != 0) return Error(std::strerror(rc));
  // The parent's write end is closed before reading; while it stays open, read never sees end of
  // file.
  close_write.run_now();

  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}
