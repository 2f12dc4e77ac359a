// The agent holds one conversation with the model and runs the turn loop: for
// each user message it asks the model, forwards the streamed text as events,
// runs the tool calls of the answer, feeds the results back and asks again,
// until the model answers with text alone or a limit stops the turn. The last
// event of every turn is Done. Everything the user sees leaves as an event.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/context.h"
#include "agent/events.h"
#include "agent/model.h"
#include "agent/settings.h"
#include "agent/step_tracker.h"
#include "error.h"
#include "llm/message.h"
#include "tools/mod.h"

namespace agent {

inline constexpr int kMaxModelCalls = 25;
inline constexpr uint32_t kMaxConsecutiveFailures = 2;  // stop when the count exceeds this
inline constexpr uint32_t kMaxParseRetries = 2;

// Runs one tool call; tools::execute unless a test stands in for it.
using ToolRunner = std::function<tools::ToolResult(
    std::string_view name, const nlohmann::json& args, tools::ToolContext& context)>;

// Shortening of tool results for the screen.
std::string truncate_for_display(std::string_view text, size_t limit);
// The one-line summary of a tool call's arguments.
std::string format_args_display(std::string_view tool, const nlohmann::json& args);

class Agent {
 public:
  Agent(Settings settings, std::unique_ptr<Model> model);

  // Runs one turn; its last event is Done. On a failed model call (or a
  // failure of our own) the failure has been reported as a Warning and is
  // returned. A stop request cancels the turn. Whichever way the turn ends,
  // every tool call in the conversation has its tool message.
  Status process_message(std::string_view text, EventSink& sink, std::stop_token stop = {});

  // Back to the system message alone; the next message is turn 1.
  void clear();

  const std::vector<llm::Message>& messages() const { return messages_; }
  uint64_t turn_count() const { return turn_count_; }
  void set_tool_runner(ToolRunner runner) { run_tool_ = std::move(runner); }

 private:
  // One turn in progress.
  struct Turn {
    EventSink& sink;
    std::stop_token stop;
    size_t start = 0;                   // where the turn's user message is
    uint32_t parse_failures = 0;        // malformed calls in a row
    uint32_t consecutive_failures = 0;  // failed tool calls in a row
  };
  enum class Next { CallModel, EndTurn };

  Status run_turn(std::string_view text, Turn& turn);
  Next run_tool_calls(const std::vector<llm::ToolCall>& calls, Turn& turn);
  void end_cancelled(Turn& turn);
  Status end_after_failure(std::string_view what, Turn& turn);
  // Gives every call of the last answer that has no tool message this one.
  void answer_open_calls(const char* text);
  void prepare_turn(std::string_view text, Turn& turn);
  void emit_context_check(uint32_t context_size, EventSink& sink);
  // Asks the model; a conversation refused as too large is shrunk and sent once more.
  Result<llm::Message> call_model(Turn& turn);
  Result<llm::Message> call_llm(EventSink& sink, std::stop_token stop);
  bool execute_single_tool_call(const llm::ToolCall& call, Turn& turn);
  bool handle_parse_failure(const std::string& call_id, uint32_t& parse_failures,
                            const Error& error, EventSink& sink);
  bool handle_text_response(EventSink& sink);
  void flush_and_complete(EventSink& sink);
  void emit_all(std::vector<AgentEvent> events, EventSink& sink);

  Settings settings_;
  std::unique_ptr<Model> model_;
  std::vector<llm::Message> messages_;
  StepTracker step_tracker_;
  uint64_t turn_count_ = 0;
  ToolRunner run_tool_;
};

}  // namespace agent
