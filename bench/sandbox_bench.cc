// Runs `true` through the shell tool's launcher many times, without and with
// the sandbox of normal mode (built anew for every command, as the tool
// does), and prints the cost per command and what the sandbox adds. For
// reference it also prints a plain posix_spawn of the same shell.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "sandbox/sandbox.h"
#include "tools/bash.h"
#include "tools/shell_launch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 300;

struct Figures {
  double mean_ms;
  double median_ms;
};

Figures measure(const std::function<void()>& once) {
  for (int i = 0; i < 10; ++i) once();  // warm the caches
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    once();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  return {sum / kRuns, times[kRuns / 2]};
}

void wait_for(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Starts `bash -c true`, reads both pipes to their end and reaps it.
void launch_and_wait(const fs::path& dir, const sandbox::Confinement& confinement) {
  tools::bash::ShellPipes pipes;
  auto pid = tools::bash::launch_shell("true", dir, confinement, pipes);
  if (!pid.ok()) {
    fmt::print(stderr, "launch failed: {}\n", pid.error().message());
    std::exit(1);
  }
  char buf[256];
  for (int fd : {pipes.out[0], pipes.err[0]}) {
    while (::read(fd, buf, sizeof buf) > 0) {
    }
  }
  wait_for(pid.value());
}

void posix_spawn_and_wait() {
  char bash[] = "bash", dash_c[] = "-c", command[] = "true";
  char* argv[] = {bash, dash_c, command, nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv, environ) != 0) std::exit(1);
  wait_for(pid);
}

void print(const char* name, const Figures& f) {
  fmt::print("{:<44} mean {:6.3f} ms   median {:6.3f} ms\n", name, f.mean_ms, f.median_ms);
}

}  // namespace

int main() {
  const sandbox::Support& support = sandbox::support();
  if (!support.available()) {
    fmt::print("no sandbox on this machine ({}); nothing to compare\n", support.missing);
    return 0;
  }
  std::string pattern = (fs::temp_directory_path() / "sandbox-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  fs::path project = pattern;
  sandbox::Request request{tools::bash::mode_capabilities(false), project,
                           tools::bash::policy_home()};

  fmt::print("sandbox: {}; {} runs of `bash -c true` each\n", support.mechanism, kRuns);
  Figures spawn = measure(posix_spawn_and_wait);
  Figures plain = measure([&] { launch_and_wait(project, sandbox::Confinement()); });
  Figures prepare_only = measure([&] {
    if (!sandbox::prepare(request).ok()) std::exit(1);
  });
  Figures confined = measure([&] {
    auto confinement = sandbox::prepare(request);
    if (!confinement.ok()) std::exit(1);
    launch_and_wait(project, confinement.value());
  });
  print("posix_spawn, for reference", spawn);
  print("launch without sandbox", plain);
  print("building the sandbox alone", prepare_only);
  print("launch with sandbox (built per command)", confined);
  fmt::print("added by the sandbox: {:.3f} ms per command (median {:.3f} ms), {:.2f}x\n",
             confined.mean_ms - plain.mean_ms, confined.median_ms - plain.median_ms,
             confined.mean_ms / plain.mean_ms);
  fs::remove_all(project);
  return 0;
}
