// The driver after start-up: chooses where the model is served (a remote
// OpenAI-compatible server, or a llama-server we start ourselves) and then
// runs the one-shot prompt or the interactive conversation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli.h"
#include "error.h"

namespace orchestrator {

Status run(const RunOptions& options);

// The remote branch: no server of ours, the URL is the base URL as given.
Status run_remote(const std::filesystem::path& project, const std::string& api_url,
                  const std::string& model_name, const std::optional<std::string>& prompt,
                  bool playbook, bool json);

// One agent, one turn on the prompt, every event rendered as it comes.
Status run_prompt(const std::filesystem::path& project, const std::string& base_url,
                  const std::string& model_name, const std::string& prompt, bool playbook,
                  bool json);

}  // namespace orchestrator
