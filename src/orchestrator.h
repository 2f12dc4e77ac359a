// The driver after start-up: chooses where the model is served (a remote
// OpenAI-compatible server, or a llama-server we start ourselves) and then
// runs the one-shot prompt or the interactive conversation.
#pragma once

#include <string>

#include "cli.h"
#include "error.h"
#include "session.h"

namespace orchestrator {

Status run(const RunOptions& options);

// What the options make of a run whose model is served at `base_url`.
Session session_for(const RunOptions& options, const std::string& base_url);

// One agent, one turn on the prompt, every event rendered as it comes.
Status run_prompt(const Session& session, const std::string& prompt, OutputFormat format);

}  // namespace orchestrator
