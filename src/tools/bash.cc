/*
 * Runs the model's shell command: the session policy judges it, a command needing confirmation
 * goes to the approver, and the run is confined to the policy's allowed capabilities plus any the
 * user approved. Denials, refusals, confinement or launch errors, time-outs and stops each become
 * a failed ToolResult; a finished run returns its combined output and whether it exited with
 * status 0.
 */
#include "tools/bash.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "tools/approval.h"
#include "tools/command_policy.h"

namespace tools::bash {
namespace {

// The capabilities the user approved for the command (granted for the rest of
// the session too when so answered), or nothing when it must not run.
std::optional<ostrel_core::CapabilitySet> approved(const std::string& command,
                                                   const CommandVerdict& verdict,
                                                   ToolContext& context) {
  // Without an approver, as outside interactive mode, a command needing confirmation is refused.
  if (!context.approver) return std::nullopt;
  Approval answer = context.approver->ask({command, verdict.capabilities}, context.stop);
  if (answer == Approval::Refuse) return std::nullopt;
  ostrel_core::CapabilitySet missing;
  // The approval covers only the capabilities the verdict listed as missing.
  for (auto c : verdict.capabilities) missing.insert(c);
  // ForSession also passes them to the policy's grant; Once only returns them for this run.
  if (answer == Approval::ForSession) context.policy.grant(missing);
  return missing;
}

}  // namespace

ToolResult execute(const nlohmann::json& args, ToolContext& context) {
  auto command = string_arg(args, "command");
  if (!command) return missing_parameter("command");
  CommandVerdict verdict = context.policy.judge(*command, context.project);
  // Taken before asking, so approved capabilities are merged into this local copy for one run.
  ostrel_core::CapabilitySet allowed = context.policy.allowed();
  switch (verdict.kind) {
    case CommandVerdict::Kind::Deny:
      return failed(fmt::format("Command denied. Requires: {}",
                                ostrel_core::display_list(verdict.capabilities)));
    case CommandVerdict::Kind::NeedsConfirmation:
      // An approved command breaks out to run; a refused one falls to the failure below.
      if (auto yes = approved(*command, verdict, context)) {
        allowed.merge(*yes);
        break;
      }
      return failed(fmt::format(
          "Command requires confirmation: {}. Interactive approval not yet implemented — command "
          "denied.",
          ostrel_core::display_list(verdict.capabilities)));
    case CommandVerdict::Kind::Allow:
      break;
  }
  // Confined to exactly what it was allowed: the policy's, and what the user approved.
  auto confinement = context.policy.confinement(allowed, context.project);
  // A confinement that cannot be built stops the command before anything is launched.
  if (!confinement.ok()) {
    return failed(fmt::format("Error executing command: {}", confinement.error().message()));
  }
  auto run = run_command(*command, context.project, kTimeLimit, context.stop, confinement.value());
  if (!run.ok()) return failed(fmt::format("Error executing command: {}", run.error().message()));
  // Output exists only for a Finished run, so a time-out or stop returns just the reason.
  switch (run.value().end) {
    case RunEnd::TimedOut:
      return failed(fmt::format("Command timed out after {}s", kTimeLimit.count()));
    case RunEnd::Stopped:
      return failed("Cancelled by the user");
    case RunEnd::Finished:
      break;
  }
  // Success comes from the exit status; the text combines both output pipes.
  return {run.value().output.output, run.value().output.success};
}

}  // namespace tools::bash
