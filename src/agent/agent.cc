#include "agent/agent.h"

#include <fmt/format.h>

#include "agent/prompts.h"
#include "config.h"
#include "llm/repair.h"

namespace agent {
namespace {

const char* const kMalformedArguments =
    "Your previous tool call had malformed JSON arguments. Please try again with valid JSON.";
const char* const kNarrationReprompt =
    "You wrote a command as text instead of calling the bash tool. You MUST use the bash tool to "
    "execute commands. Call the bash tool now with the command you just described.";

// The copy of an answer that goes into the conversation. A server refuses
// every later request whose history holds argument text that is not JSON, so a
// call whose arguments do not parse even after repair is kept as "{}"; the
// corrective tool message still tells the model its call was malformed.
llm::Message conversation_copy(const llm::Message& answer) {
  llm::Message copy = answer;
  if (copy.tool_calls) {
    for (auto& call : *copy.tool_calls) {
      if (!llm::parses_as_json(llm::repair_json(call.function.arguments))) {
        call.function.arguments = "{}";
      }
    }
  }
  return copy;
}

Error cancelled() {
  return Error("Turn cancelled");
}

}  // namespace

Agent::Agent(Settings settings, std::unique_ptr<Model> model)
    : settings_(std::move(settings)),
      model_(std::move(model)),
      step_tracker_(settings_.playbook),
      run_tool_(tools::execute) {
  messages_.push_back(
      llm::Message::system(std::string(settings_.playbook ? PLAYBOOK_PROMPT : CODING_PROMPT)));
}

void Agent::clear() {
  messages_.resize(1);
  turn_count_ = 0;
}

void Agent::emit_all(std::vector<AgentEvent> events, EventSink& sink) {
  for (auto& e : events) sink.emit(std::move(e));
}

void Agent::flush_and_complete(EventSink& sink) {
  emit_all(step_tracker_.flush(), sink);
  sink.emit(event::Done{});
}

Status Agent::process_message(std::string_view text, EventSink& sink, std::stop_token stop) {
  prepare_turn(text, sink);
  TurnCounters counters;
  for (int pass = 0; pass < kMaxModelCalls; ++pass) {
    auto answer = call_llm(sink, stop);
    if (stop.stop_requested()) return cancelled();
    if (!answer.ok()) {
      sink.emit(event::Warning{fmt::format("LLM error: {}", answer.error().message())});
      flush_and_complete(sink);
      return std::move(answer).error();
    }
    messages_.push_back(conversation_copy(answer.value()));
    const auto& calls = answer.value().tool_calls;
    if (!calls) {
      if (handle_text_response(sink)) continue;
      flush_and_complete(sink);
      return {};
    }
    for (const llm::ToolCall& call : *calls) {
      if (execute_single_tool_call(call, counters, sink, stop)) return {};
      if (stop.stop_requested()) return cancelled();
    }
    if (counters.consecutive_failures > kMaxConsecutiveFailures) {
      std::string text = fmt::format(
          "{} consecutive tool failures. Stopping to avoid an infinite loop. Re-read the error "
          "messages above and try a different approach, or ask the user for help.",
          counters.consecutive_failures);
      sink.emit(event::Warning{text});
      messages_.push_back(llm::Message::user(text));
      flush_and_complete(sink);
      return {};
    }
    emit_context_check(settings_.context_size, sink);
  }
  sink.emit(event::Warning{
      fmt::format("Agent reached {} iterations without completing. Stopping.", kMaxModelCalls)});
  flush_and_complete(sink);
  return {};
}

Result<llm::Message> Agent::call_llm(EventSink& sink, std::stop_token stop) {
  auto on_event = [&](const llm::StreamEvent& e) {
    if (e.kind == llm::StreamEvent::Kind::Token) {
      emit_all(step_tracker_.feed_text(e.text), sink);
      sink.emit(event::Text{e.text});
    } else {
      sink.emit(event::Thinking{e.text});
    }
  };
  return model_->complete(messages_, config::tool_definitions(), on_event, stop);
}

bool Agent::execute_single_tool_call(const llm::ToolCall& call, TurnCounters& counters,
                                     EventSink& sink, std::stop_token stop) {
  auto args = llm::parse_tool_args(call.function.arguments);
  if (!args.ok()) return handle_parse_failure(call.id, counters.parse_failures, args.error(), sink);
  counters.parse_failures = 0;
  std::string summary = format_args_display(call.function.name, args.value());
  emit_all(step_tracker_.flush_pending_marker(), sink);
  sink.emit(event::ToolStart{call.function.name, summary});
  tools::ToolContext context{settings_.project, settings_.policy, stop};
  tools::ToolResult result = run_tool_(call.function.name, args.value(), context);
  std::string shown = truncate_for_display(result.output, 5);
  sink.emit(event::ToolDone{shown, result.success});
  step_tracker_.record_tool_result(result.success, summary, shown);
  counters.consecutive_failures = result.success ? 0 : counters.consecutive_failures + 1;
  messages_.push_back(llm::Message::tool(truncate_for_context(result.output), call.id));
  return false;
}

bool Agent::handle_parse_failure(const std::string& call_id, uint32_t& parse_failures,
                                 const Error& error, EventSink& sink) {
  if (parse_failures < kMaxParseRetries) {
    ++parse_failures;
    messages_.push_back(llm::Message::tool(kMalformedArguments, call_id));
    return false;
  }
  sink.emit(event::Warning{fmt::format(
      "Model couldn't format tool call after {} attempts. Try rephrasing your request. Error: {}",
      kMaxParseRetries, error.message())});
  flush_and_complete(sink);
  return true;
}

bool Agent::handle_text_response(EventSink& sink) {
  if (!step_tracker_.enabled()) return false;
  auto pending = step_tracker_.flush_pending_marker();
  auto verdict = step_tracker_.judge_narration();
  emit_all(std::move(pending), sink);
  if (!verdict.reprompt) return false;
  messages_.push_back(llm::Message::user(kNarrationReprompt));
  sink.emit(event::Warning{"Model narrated instead of calling tool — re-prompting."});
  return true;
}

}  // namespace agent
