// The shell command policy: which capabilities a command may need in each mode.
#include <pwd.h>
#include <unistd.h>

#include <ostrel_core/classifier.h>
#include <cstdlib>

#include "tools/bash.h"

namespace tools::bash {

using ostrel_core::Capability;

// Every mode may write and delete inside the repository; playbook mode may also reach the network.
ostrel_core::CapabilitySet mode_capabilities(bool playbook) {
  ostrel_core::CapabilitySet allowed = {Capability::WriteInsideRepo, Capability::DeleteInsideRepo};
  if (playbook) allowed.insert(Capability::NetEgress);
  return allowed;
}

std::string policy_home() {
  // HOME is checked first, as bash does for "~".
  if (const char* home = std::getenv("HOME")) return home;
  // bash expands "~" from the password database when HOME is unset.
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return entry->pw_dir;
  }
  // Used only when neither HOME nor the password entry gives a home folder.
  return "/tmp";
}

CommandVerdict classify_command(std::string_view command, const std::filesystem::path& project_dir,
                                bool playbook) {
  ostrel_core::Classifier classifier;
  ostrel_core::Context context;
  context.cwd = project_dir;
  context.repo_root = project_dir;
  context.home = policy_home();
  ostrel_core::CapabilitySet needs = classifier.classify(command, context);

  // Piping into a shell is denied outright, whatever the mode, and listed as the only reason.
  if (needs.contains(Capability::PipeToShell)) {
    return {CommandVerdict::Kind::Deny, {Capability::PipeToShell}};
  }
  ostrel_core::CapabilitySet allowed = mode_capabilities(playbook);
  CommandVerdict verdict;
  // Only needs outside the mode's set are listed, so an empty list leaves the verdict at its
  // default kind.
  for (Capability c : needs) {
    if (!allowed.contains(c)) verdict.capabilities.push_back(c);
  }
  // Any missing capability turns the verdict into a question for the user rather than a denial.
  if (!verdict.capabilities.empty()) verdict.kind = CommandVerdict::Kind::NeedsConfirmation;
  return verdict;
}

}  // namespace tools::bash
