// Asking the user about a shell command the policy does not let through on
// its own. Only interactive mode has someone to ask; elsewhere such a command
// is refused.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include <ostrel_core/capability.h>

namespace tools {

enum class Approval {
  Once,        // run this command, this time
  ForSession,  // allow what it lacks for the rest of the session
  Refuse,
};

struct ApprovalQuestion {
  std::string command;
  std::vector<ostrel_core::Capability> missing;  // what the policy does not allow

  bool operator==(const ApprovalQuestion&) const = default;
};

class Approver {
 public:
  virtual ~Approver() = default;
  // The user's answer; Refuse when the stop request comes first.
  virtual Approval ask(const ApprovalQuestion& question, std::stop_token stop) = 0;
};

}  // namespace tools
