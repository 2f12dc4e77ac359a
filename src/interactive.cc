#include "interactive.h"

#include "agent/agent.h"
#include "tui/run.h"
#include "utf8.h"

namespace orchestrator {
namespace {

void agent_loop(std::stop_token stop, agent::Agent agent, Sender<agent::AgentEvent> events,
                Receiver<tui::TuiCommand> commands) {
  agent::QueueSink sink(events, stop);
  while (auto next = commands.recv(stop)) {
    if (std::holds_alternative<tui::command::Quit>(*next)) return;
    if (std::holds_alternative<tui::command::Clear>(*next)) {
      agent.clear();
      continue;
    }
    Status turn =
        agent.process_message(std::get<tui::command::UserMessage>(*next).text, sink, stop);
    if (stop.stop_requested()) return;
    if (!turn.ok()) events.send(agent::event::Warning{"Error: " + turn.error().message()}, stop);
  }
}

}  // namespace

std::string project_display_name(const std::filesystem::path& project) {
  std::string name = project.filename().string();
  return utf8::is_valid(name) ? name : "project";
}

std::jthread spawn_agent_loop(agent::Agent agent, Sender<agent::AgentEvent> events,
                              Receiver<tui::TuiCommand> commands) {
  return std::jthread([agent = std::move(agent), events = std::move(events),
                       commands = std::move(commands)](std::stop_token stop) mutable {
    try {
      agent_loop(stop, std::move(agent), std::move(events), std::move(commands));
    } catch (...) {
      // Nothing may escape the thread; the queues close as it ends, which the
      // front end notices.
    }
  });
}

Status run_interactive(const Session& session) {
  auto [event_tx, event_rx] = make_channel<agent::AgentEvent>(kEventQueueCapacity);
  auto [command_tx, command_rx] = make_channel<tui::TuiCommand>(kCommandQueueCapacity);
  std::string name = project_display_name(session.agent.project);
  agent::Agent agent(session.agent, agent::connect(session.model));
  std::jthread agent_task =
      spawn_agent_loop(std::move(agent), std::move(event_tx), std::move(command_rx));
  tui::PosixTerminal terminal;
  tui::History history(tui::user_history_file());
  Status result = tui::run(std::move(event_rx), std::move(command_tx), name, terminal, history);
  if (!result.ok()) {
    agent_task.detach();  // it ends with the process
    return result;
  }
  agent_task.request_stop();
  return {};  // joining the task ends it before we go on
}

}  // namespace orchestrator
