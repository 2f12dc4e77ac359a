// Interactive mode: the agent runs on a thread of its own and the terminal
// front end on ours; they share nothing but two bounded queues, events one
// way (256) and commands the other (32).
#pragma once

#include <filesystem>
#include <string>
#include <thread>

#include "agent/agent.h"
#include "agent/events.h"
#include "channel.h"
#include "error.h"
#include "session.h"
#include "tui/command.h"

namespace orchestrator {

inline constexpr size_t kEventQueueCapacity = 256;
inline constexpr size_t kCommandQueueCapacity = 32;

// The last component of the project path, or "project" when it is not valid UTF-8.
std::string project_display_name(const std::filesystem::path& project);

// Starts the agent task with its agent. Each message's cancel token cancels
// that turn; a stop request ends the task at its next waiting point.
std::jthread spawn_agent_loop(agent::Agent agent, Sender<agent::AgentEvent> events,
                              Receiver<tui::TuiCommand> commands);

// Runs the conversation until the user quits.
Status run_interactive(const Session& session);

}  // namespace orchestrator
