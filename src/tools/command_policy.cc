/*
 * Judges shell commands by running the ostrel_core classifier with the project as both working
 * folder and repository root and policy_home as the home, then setting the capabilities it needs
 * against the allowed set. grant widens that set for the rest of the session, and the announcement
 * and the check against the allowed set in judge both use it.
 */
#include "tools/command_policy.h"

#include <ostrel_core/classifier.h>
#include <cstdlib>

#include "platform.h"

namespace tools {

using ostrel_core::Capability;

ostrel_core::CapabilitySet mode_capabilities(bool playbook) {
  ostrel_core::CapabilitySet allowed = {Capability::WriteInsideRepo, Capability::DeleteInsideRepo};
  if (playbook) allowed.insert(Capability::NetEgress);
  return allowed;
}

std::string policy_home() {
  if (const char* home = std::getenv("HOME")) return home;
  // bash expands "~" from the password database when HOME is unset.
  return platform::account_home().value_or("/tmp");
}

void CommandPolicy::grant(const ostrel_core::CapabilitySet& more) {
  allowed_.merge(more);
  // Erased after the merge, so even a grant that names pipe-to-shell leaves it out.
  allowed_.erase(Capability::PipeToShell);
}

CommandVerdict CommandPolicy::judge(std::string_view command,
                                    const std::filesystem::path& project) const {
  ostrel_core::Classifier classifier;
  ostrel_core::Context context;
  context.cwd = project;
  context.repo_root = project;
  context.home = policy_home();
  ostrel_core::CapabilitySet needs = classifier.classify(command, context);

  // Checked before the allowed set, so no mode or grant can turn this into a question.
  if (needs.contains(Capability::PipeToShell)) {
    return {CommandVerdict::Kind::Deny, {Capability::PipeToShell}};
  }
  CommandVerdict verdict;
  for (Capability c : needs) {
    if (!allowed_.contains(c)) verdict.capabilities.push_back(c);
  }
  if (!verdict.capabilities.empty()) verdict.kind = CommandVerdict::Kind::NeedsConfirmation;
  return verdict;
}

Result<sandbox::Confinement> CommandPolicy::confinement(
    const ostrel_core::CapabilitySet& allowed, const std::filesystem::path& project) const {
  // With the sandbox turned off the command gets an empty confinement, whatever `allowed` holds.
  if (!sandboxed_) return sandbox::Confinement();
  return sandbox::prepare({allowed, project, policy_home()});
}

sandbox::Announcement CommandPolicy::announcement() const {
  return sandbox::announce(sandbox::support(), !sandboxed_, sandbox::permissions_for(allowed_));
}

}  // namespace tools
