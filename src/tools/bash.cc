#include "tools/bash.h"

#include <fmt/format.h>

#include <string>

namespace tools::bash {
namespace {

std::string display_list(const std::vector<ostrel_core::Capability>& capabilities) {
  std::string out;
  for (auto c : capabilities) {
    if (!out.empty()) out += ", ";
    out += ostrel_core::display_text(c);
  }
  return out;
}

}  // namespace

ToolResult execute(const nlohmann::json& args, const std::filesystem::path& project_dir,
                   bool playbook, std::stop_token stop) {
  auto command = string_arg(args, "command");
  if (!command) return missing_parameter("command");
  CommandVerdict verdict = classify_command(*command, project_dir, playbook);
  switch (verdict.kind) {
    case CommandVerdict::Kind::Deny:
      return failed(
          fmt::format("Command denied. Requires: {}", display_list(verdict.capabilities)));
    case CommandVerdict::Kind::NeedsConfirmation:
      return failed(fmt::format(
          "Command requires confirmation: {}. Interactive approval not yet implemented — command "
          "denied.",
          display_list(verdict.capabilities)));
    case CommandVerdict::Kind::Allow:
      break;
  }
  auto confinement = sandbox::prepare({mode_capabilities(playbook), project_dir, policy_home()});
  if (!confinement.ok()) {
    return failed(fmt::format("Error executing command: {}", confinement.error().message()));
  }
  auto run = run_command(*command, project_dir, kTimeLimit, stop, confinement.value());
  if (!run.ok()) return failed(fmt::format("Error executing command: {}", run.error().message()));
  switch (run.value().end) {
    case RunEnd::TimedOut:
      return failed(fmt::format("Command timed out after {}s", kTimeLimit.count()));
    case RunEnd::Stopped:
      return failed("Command cancelled");
    case RunEnd::Finished:
      break;
  }
  return {run.value().output.output, run.value().output.success};
}

}  // namespace tools::bash
