// fork and exec by hand, since the sandbox must be entered in the child: the
// parent prepares every byte the child needs, and the child only makes
// async-signal-safe calls. A pipe closed on exec tells the parent whether the
// child got as far as exec, or at which step it failed.
#include "tools/shell_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"
#include "scope_guard.h"

extern char** environ;

namespace tools::bash {
namespace {

enum class Step : int { Setup, Sandbox, Exec };

struct ChildFailure {
  Step step;
  int error;
};

// Everything the child uses, ready before fork.
struct ChildPlan {
  const char* program;
  char* const* argv;
  const char* dir;
  int stdin_fd;
  int stdout_fd;
  int stderr_fd;
  int report_fd;
  const sandbox::Confinement* confinement;
  sigset_t mask;  // restored just before exec
};

[[noreturn]] void child_fails(const ChildPlan& plan, Step step, int error) {
  ChildFailure failure{step, error};
  ssize_t ignored = ::write(plan.report_fd, &failure, sizeof failure);
  (void)ignored;
  ::_exit(127);
}

bool put_at(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;  // keep it across exec
  return ::dup2(fd, target) == target;
}

// Handlers of ours make no sense in the child; SIGINT and SIGPIPE, which the
// program ignores or catches, get their default action back.
void default_signal_handling() {
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action;
    if (::sigaction(signal, nullptr, &action) != 0) continue;
    bool caught = action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
    if (!caught && signal != SIGINT && signal != SIGPIPE) continue;
    action.sa_handler = SIG_DFL;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

[[noreturn]] void run_child(const ChildPlan& plan) {
  if (::setpgid(0, 0) != 0) child_fails(plan, Step::Setup, errno);
  default_signal_handling();
  if (!put_at(plan.stdin_fd, STDIN_FILENO) || !put_at(plan.stdout_fd, STDOUT_FILENO) ||
      !put_at(plan.stderr_fd, STDERR_FILENO)) {
    child_fails(plan, Step::Setup, errno);
  }
  if (::chdir(plan.dir) != 0) child_fails(plan, Step::Setup, errno);
  if (int error = plan.confinement->enter(); error != 0) {
    child_fails(plan, Step::Sandbox, error);
  }
  ::sigprocmask(SIG_SETMASK, &plan.mask, nullptr);
  ::execve(plan.program, plan.argv, environ);
  child_fails(plan, Step::Exec, errno);
}

// The program looked up through PATH, as posix_spawnp and execvp would.
Result<std::string> find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (true) {
    size_t end = dirs.find(':');
    std::string dir(dirs.substr(0, end));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string_view::npos) break;
    dirs.remove_prefix(end + 1);
  }
  return Error(std::strerror(ENOENT));
}

Error failure_text(const ChildFailure& failure) {
  std::string reason = std::strerror(failure.error);
  switch (failure.step) {
    case Step::Sandbox:
      return Error(fmt::format("Sandbox could not be applied: {}", reason));
    case Step::Setup:
    case Step::Exec:
      break;
  }
  return Error(reason);
}

// What the child reported before exec closed the pipe; nothing when it got there.
std::optional<ChildFailure> read_report(int fd) {
  ChildFailure failure;
  size_t got = 0;
  while (got < sizeof failure) {
    ssize_t n = ::read(fd, reinterpret_cast<char*>(&failure) + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof failure) return std::nullopt;
  return failure;
}

}  // namespace

ShellPipes::~ShellPipes() {
  for (int fd : {out[0], out[1], err[0], err[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

Result<pid_t> launch_shell(std::string_view command, const std::filesystem::path& dir,
                           const sandbox::Confinement& confinement, ShellPipes& pipes) {
  auto system_error = [](int error) { return Error(std::strerror(error)); };
  int report[2] = {-1, -1};
  if (!platform::make_cloexec_pipe(pipes.out) || !platform::make_cloexec_pipe(pipes.err) ||
      !platform::make_cloexec_pipe(report)) {
    return system_error(errno);
  }
  ScopeGuard close_report([&] {
    for (int fd : report) {
      if (fd >= 0) ::close(fd);
    }
  });
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) return system_error(errno);
  ScopeGuard close_null([&] { ::close(null_fd); });

  std::vector<std::string> args =
      confinement.command_line({TRY(find_program("bash")), "-c", std::string(command)});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string dir_text = dir.string();

  ChildPlan plan{args[0].c_str(), argv.data(), dir_text.c_str(), null_fd,   pipes.out[1],
                 pipes.err[1],    report[1],   &confinement,     sigset_t{}};
  sigset_t all;
  sigfillset(&all);
  // No handler of ours may run in the child before exec.
  ::pthread_sigmask(SIG_SETMASK, &all, &plan.mask);
  pid_t pid = ::fork();
  if (pid == 0) run_child(plan);
  int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &plan.mask, nullptr);
  if (pid < 0) return system_error(fork_error);
  ::setpgid(pid, pid);  // also here, so the group exists before anyone signals it

  ::close(report[1]);
  report[1] = -1;
  ::close(pipes.out[1]);
  ::close(pipes.err[1]);
  pipes.out[1] = pipes.err[1] = -1;
  if (auto failure = read_report(report[0])) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return failure_text(*failure);
  }
  return pid;
}

}  // namespace tools::bash
