// Runs `true` through the shell tool's launcher many times, without and with
// the sandbox of normal mode, and prints the cost per command and what the
// sandbox adds. The variants take turns run by run, so that a busy machine
// slows them alike. For reference it also times a plain posix_spawn of the
// same shell, and the sandbox built once and entered many times.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "sandbox/sandbox.h"
#include "tools/bash.h"
#include "tools/command_policy.h"
#include "tools/shell_launch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 400;

struct Variant {
  const char* name;
  std::function<void()> once;
  std::vector<double> times_ms = {};

  double mean() const {
    double sum = 0;
    for (double t : times_ms) sum += t;
    return sum / static_cast<double>(times_ms.size());
  }
  double median() {
    std::sort(times_ms.begin(), times_ms.end());
    return times_ms[times_ms.size() / 2];
  }
};

void wait_for(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "{}\n", what);
  std::exit(1);
}

// Starts `bash -c true`, reads both pipes to their end and reaps it.
void launch_and_wait(const fs::path& dir, const sandbox::Confinement& confinement) {
  tools::bash::ShellPipes pipes;
  auto pid = tools::bash::launch_shell("true", dir, confinement, pipes);
  if (!pid.ok()) fail("launch failed: " + pid.error().message());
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
  if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv, environ) != 0) fail("posix_spawn failed");
  wait_for(pid);
}

}  // namespace

int main() {
  const sandbox::Support& support = sandbox::support();
  if (!support.available()) {
    fmt::print("no sandbox on this machine ({}); nothing to compare\n", support.missing);
    return 0;
  }
  std::string pattern = (fs::temp_directory_path() / "sandbox-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) fail("mkdtemp failed");
  fs::path project = pattern;
  sandbox::Request request{tools::mode_capabilities(false), project, tools::policy_home()};
  auto built_once = sandbox::prepare(request);
  if (!built_once.ok()) fail(built_once.error().message());

  std::vector<Variant> variants = {
      {"posix_spawn, for reference", posix_spawn_and_wait},
      {"launch without sandbox", [&] { launch_and_wait(project, sandbox::Confinement()); }},
      {"building the sandbox alone",
       [&] {
         if (!sandbox::prepare(request).ok()) fail("prepare failed");
       }},
      {"launch with a sandbox built once", [&] { launch_and_wait(project, built_once.value()); }},
      {"launch with sandbox (built per command)",
       [&] {
         auto confinement = sandbox::prepare(request);
         if (!confinement.ok()) fail(confinement.error().message());
         launch_and_wait(project, confinement.value());
       }},
  };
  for (Variant& v : variants) v.once();  // warm the caches
  for (int run = 0; run < kRuns; ++run) {
    for (Variant& v : variants) {
      auto start = Clock::now();
      v.once();
      v.times_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }

  fmt::print("sandbox: {}; {} runs of `bash -c true` each\n", support.mechanism, kRuns);
  for (Variant& v : variants) {
    fmt::print("{:<42} mean {:6.3f} ms   median {:6.3f} ms\n", v.name, v.mean(), v.median());
  }
  Variant& plain = variants[1];
  Variant& confined = variants[4];
  fmt::print("added by the sandbox: {:.3f} ms per command (median {:.3f} ms), {:.2f}x\n",
             confined.mean() - plain.mean(), confined.median() - plain.median(),
             confined.mean() / plain.mean());
  fs::remove_all(project);
  return 0;
}
