// Everything an agent is set up with, in one place: the project it works
// in, the model's context window, whether the network-debug playbook runs,
// and the policy its shell commands are judged by.
#pragma once

#include <cstdint>
#include <filesystem>

#include "config.h"
#include "tools/command_policy.h"

namespace agent {

struct Settings {
  std::filesystem::path project;  // canonical
  uint32_t context_size = config::DEFAULT_CONTEXT_TOKENS;
  // The network-debug playbook: its system prompt, and its steps tracked and
  // reported as events (renderers that do not show them ignore them).
  bool playbook = false;
  tools::CommandPolicy policy;
};

}  // namespace agent
