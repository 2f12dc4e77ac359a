// Running one command: bash -c in a process group of its own (and in its
// sandbox), reading nothing (standard input is /dev/null), both output pipes
// drained while the process is awaited, under a time limit.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "interrupt.h"
#include "scope_guard.h"
#include "tools/bash.h"
#include "tools/output_capture.h"
#include "tools/shell_launch.h"

namespace tools::bash {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPollStep{50};  // how soon a stop request is noticed

Error system_error(int error) {
  return Error(std::strerror(error));
}

// Reads whatever is ready on the open pipes; closes a pipe at its end.
Status drain(int fds[2], OutputCapture* captures[2], std::chrono::milliseconds wait) {
  pollfd polled[2];
  int n = 0;
  int index[2];
  for (int i = 0; i < 2; ++i) {
    if (fds[i] < 0) continue;
    polled[n] = {fds[i], POLLIN, 0};
    index[n++] = i;
  }
  if (n == 0) {
    std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(10)));
    return {};
  }
  if (::poll(polled, n, static_cast<int>(wait.count())) < 0 && errno != EINTR) {
    return system_error(errno);
  }
  for (int k = 0; k < n; ++k) {
    if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[65536];
    ssize_t got = ::read(polled[k].fd, buf, sizeof buf);
    if (got > 0) {
      captures[index[k]]->append(std::string_view(buf, static_cast<size_t>(got)));
    } else if (got == 0) {
      ::close(fds[index[k]]);
      fds[index[k]] = -1;
    } else if (errno != EINTR && errno != EAGAIN) {
      return system_error(errno);
    }
  }
  return {};
}

}  // namespace

ProcessGroupGuard::ProcessGroupGuard(pid_t pgid)
    : pgid_(pgid), interrupt_slot_(interrupt::register_process_group(pgid)) {}

ProcessGroupGuard::~ProcessGroupGuard() {
  interrupt::unregister(interrupt_slot_);
  if (armed_) ::kill(-pgid_, SIGKILL);
}

void ProcessGroupGuard::disarm() {
  armed_ = false;
  interrupt::unregister(interrupt_slot_);
  interrupt_slot_ = -1;
}

Result<RunResult> run_command(std::string_view command, const std::filesystem::path& dir,
                              std::chrono::milliseconds limit, std::stop_token stop,
                              const sandbox::Confinement& confinement) {
  auto deadline = Clock::now() + limit;
  ShellPipes pipes;
  pid_t pid = TRY(launch_shell(command, dir, confinement, pipes));
  ScopeGuard reap([&] {
    // Runs after the guard below has killed the group: the shell is collected
    // so no zombie stays behind.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  });
  ProcessGroupGuard guard(pid);

  OutputCapture out, err;
  OutputCapture* captures[2] = {&out, &err};
  int fds[2] = {pipes.out[0], pipes.err[0]};
  pipes.out[0] = pipes.err[0] = -1;
  ScopeGuard close_fds([&] {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  });
  int status = 0;
  bool exited = false;
  for (;;) {
    if (stop.stop_requested()) return RunResult{RunEnd::Stopped, {}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return RunResult{RunEnd::TimedOut, {}};
    TRY(drain(fds, captures, std::min(left, kPollStep)));
    if (!exited) {
      pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done < 0 && errno != EINTR) return system_error(errno);
      exited = done == pid;
    }
    if (exited && fds[0] < 0 && fds[1] < 0) break;
  }
  reap.dismiss();
  guard.disarm();  // what the command left running in the background may go on
  bool success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return RunResult{RunEnd::Finished, {combine_output(out, err), success}};
}

}  // namespace tools::bash
