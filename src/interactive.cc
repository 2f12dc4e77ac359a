#include "interactive.h"

#include <fmt/format.h>

#include "tui/run.h"
#include "utf8.h"

namespace orchestrator {
namespace {

// Runs one turn; it ends early when the user cancels it or the session ends.
Status run_turn(agent::Agent& agent, const tui::command::UserMessage& message,
                Sender<agent::AgentEvent>& events, std::stop_token quit) {
  std::stop_source turn;
  std::stop_callback on_quit(quit, [&] { turn.request_stop(); });
  std::stop_callback on_cancel(message.cancel, [&] { turn.request_stop(); });
  agent::QueueSink sink(events, turn.get_token(), quit);
  return agent.process_message(message.text, sink, turn.get_token());
}

void agent_loop(std::stop_token quit, agent::Agent& agent, Sender<agent::AgentEvent>& events,
                Receiver<tui::TuiCommand>& commands) {
  while (auto next = commands.recv(quit)) {
    if (std::holds_alternative<tui::command::Quit>(*next)) return;
    if (std::holds_alternative<tui::command::Clear>(*next)) {
      agent.clear();
      continue;
    }
    Status turn = run_turn(agent, std::get<tui::command::UserMessage>(*next), events, quit);
    if (quit.stop_requested() || events.closed()) return;
    if (!turn.ok() &&
        !events.send(agent::event::Warning{"Error: " + turn.error().message()}, quit)) {
      return;
    }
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
                       commands = std::move(commands)](std::stop_token quit) mutable {
    try {
      agent_loop(quit, agent, events, commands);
    } catch (const std::exception& e) {
      // The turn's own failures are reported by the agent; this is what is
      // left. The front end shows it and sees the queue close as we end.
      [[maybe_unused]] bool shown =
          events.try_send(agent::event::Warning{fmt::format("The agent stopped: {}", e.what())});
    } catch (...) {
      [[maybe_unused]] bool shown =
          events.try_send(agent::event::Warning{"The agent stopped: unknown error"});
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
