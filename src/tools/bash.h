// The shell tool: one command line for the model, run by bash in the project
// folder. Before anything starts the shell command policy judges the command
// with the classifier; it then runs inside the OS sandbox of the capabilities
// it was allowed, and a time limit and a process-group guard make sure
// neither the command nor anything it started outlives a failure.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "error.h"
#include "sandbox/sandbox.h"
#include "tools/mod.h"

namespace tools::bash {

inline constexpr std::chrono::seconds kTimeLimit{120};

ToolResult execute(const nlohmann::json& args, ToolContext& context);

// Owns the right to kill one process group: dropping it while armed kills the
// whole group with SIGKILL. It also lets an interrupt kill the group.
class ProcessGroupGuard {
 public:
  explicit ProcessGroupGuard(pid_t pgid);
  ~ProcessGroupGuard();
  ProcessGroupGuard(const ProcessGroupGuard&) = delete;
  ProcessGroupGuard& operator=(const ProcessGroupGuard&) = delete;

  void disarm();

 private:
  pid_t pgid_;
  bool armed_ = true;
  int interrupt_slot_;
};

struct CommandOutput {
  std::string output;
  bool success = false;
};

enum class RunEnd { Finished, TimedOut, Stopped };

struct RunResult {
  RunEnd end = RunEnd::Finished;
  CommandOutput output;  // when Finished
};

// Runs `bash -c command` in `dir`, inside the confinement, until it has
// exited and both of its output pipes are closed, the time limit passes, or a
// stop is requested.
Result<RunResult> run_command(std::string_view command, const std::filesystem::path& dir,
                              std::chrono::milliseconds limit = kTimeLimit,
                              std::stop_token stop = {},
                              const sandbox::Confinement& confinement = sandbox::Confinement());

}  // namespace tools::bash
