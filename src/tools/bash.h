// The shell tool: one command line for the model, run by bash in the project
// folder. Before anything starts the shell command policy judges the command
// with the classifier; it then runs inside the OS sandbox of the capabilities
// the mode allows, and a time limit and a process-group guard make sure
// neither the command nor anything it started outlives a failure.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include <ostrel_core/capability.h>
#include <nlohmann/json.hpp>

#include "error.h"
#include "sandbox/sandbox.h"
#include "tools/mod.h"

namespace tools::bash {

inline constexpr std::chrono::seconds kTimeLimit{120};

ToolResult execute(const nlohmann::json& args, const std::filesystem::path& project_dir,
                   bool playbook, std::stop_token stop);

// The shell command policy's outcome.
struct CommandVerdict {
  enum class Kind { Allow, NeedsConfirmation, Deny };
  Kind kind = Kind::Allow;
  std::vector<ostrel_core::Capability> capabilities;  // in declaration order

  bool operator==(const CommandVerdict&) const = default;
};

// The capabilities a mode allows without confirmation: what the policy lets
// pass and what the sandbox confines commands to.
ostrel_core::CapabilitySet mode_capabilities(bool playbook);

CommandVerdict classify_command(std::string_view command, const std::filesystem::path& project_dir,
                                bool playbook);

// The home directory commands are judged with: $HOME, or when it is unset the
// one the password database gives (as bash does for "~"), or "/tmp".
std::string policy_home();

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
