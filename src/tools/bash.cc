#include "tools/bash.h"

#include <fmt/format.h>

#include <string>

#include "tools/command_policy.h"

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

ToolResult execute(const nlohmann::json& args, ToolContext& context) {
  auto command = string_arg(args, "command");
  if (!command) return missing_parameter("command");
  CommandVerdict verdict = context.policy.judge(*command, context.project);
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
  auto confinement = context.policy.confinement(context.policy.allowed(), context.project);
  if (!confinement.ok()) {
    return failed(fmt::format("Error executing command: {}", confinement.error().message()));
  }
  auto run = run_command(*command, context.project, kTimeLimit, context.stop, confinement.value());
  if (!run.ok()) return failed(fmt::format("Error executing command: {}", run.error().message()));
  switch (run.value().end) {
    case RunEnd::TimedOut:
      return failed(fmt::format("Command timed out after {}s", kTimeLimit.count()));
    case RunEnd::Stopped:
      return failed("Cancelled by the user");
    case RunEnd::Finished:
      break;
  }
  return {run.value().output.output, run.value().output.success};
}

}  // namespace tools::bash
