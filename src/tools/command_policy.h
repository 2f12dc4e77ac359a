// The shell command policy: which capabilities a command may use without
// asking (the mode's, those granted on the command line, and those the user
// allowed for the session), the verdict on one command, and the OS sandbox a
// command then runs in. Built once at start-up and handed to the shell tool.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <ostrel_core/capability.h>

#include "error.h"
#include "sandbox/sandbox.h"

namespace tools {

// The outcome for one command.
struct CommandVerdict {
  enum class Kind { Allow, NeedsConfirmation, Deny };
  Kind kind = Kind::Allow;
  std::vector<ostrel_core::Capability> capabilities;  // in declaration order

  bool operator==(const CommandVerdict&) const = default;
};

// What a mode lets commands do without asking: write and delete in the
// project, and with the network-debug playbook also connect out.
ostrel_core::CapabilitySet mode_capabilities(bool playbook);

// The home directory commands are judged with: $HOME, or when it is unset the
// one the password database gives (as bash does for "~"), or "/tmp".
std::string policy_home();

class CommandPolicy {
 public:
  // `allowed`: what needs no question. `sandboxed` false: commands run
  // without the OS sandbox (--no-sandbox).
  explicit CommandPolicy(ostrel_core::CapabilitySet allowed = mode_capabilities(false),
                         bool sandboxed = true)
      : allowed_(allowed), sandboxed_(sandboxed) {}

  const ostrel_core::CapabilitySet& allowed() const { return allowed_; }
  bool sandboxed() const { return sandboxed_; }

  // Allows more for the rest of the session. pipe-to-shell is never allowed.
  void grant(const ostrel_core::CapabilitySet& more);

  // Classifies the command in the project: Deny for pipe-to-shell,
  // NeedsConfirmation with what is not allowed, else Allow.
  CommandVerdict judge(std::string_view command, const std::filesystem::path& project) const;

  // The sandbox for a command that may use `allowed`; empty when the sandbox
  // is turned off or the system has none.
  Result<sandbox::Confinement> confinement(const ostrel_core::CapabilitySet& allowed,
                                           const std::filesystem::path& project) const;

  // The start-up line on what confines commands under this policy.
  sandbox::Announcement announcement() const;

 private:
  ostrel_core::CapabilitySet allowed_;
  bool sandboxed_;
};

}  // namespace tools
