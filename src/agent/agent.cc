/*
 * Runs one conversation turn at a time against the model and keeps `messages_` valid for the
 * server between turns. `process_message` wraps `run_turn` so that exceptions still end the turn.
 * `run_turn` asks the model through `call_model`, which shrinks and resends once on a context
 * overflow. It appends a sanitized copy of each answer, then runs that answer's tool calls in
 * order, each adding its tool message. The turn ends on a text answer, a stop request, too many
 * failures, a parse give-up or the call limit. On the early exits, `answer_open_calls` gives every
 * unanswered call of the last assistant message a tool message, and `flush_and_complete` emits
 * pending step events and then Done.
 */
#include "agent/agent.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "agent/prompts.h"
#include "config.h"
#include "llm/repair.h"

namespace agent {
namespace {

// Sent as the tool message answering a call whose arguments failed to parse, so the model learns
// why the call produced nothing.
const char* const kMalformedArguments =
    "Your previous tool call had malformed JSON arguments. Please try again with valid JSON.";
// Added as a user message only when the step tracker judges that the model narrated a command
// instead of calling the tool.
const char* const kNarrationReprompt =
    "You wrote a command as text instead of calling the bash tool. You MUST use the bash tool to "
    "execute commands. Call the bash tool now with the command you just described.";

// The copy of an answer that goes into the conversation. A server refuses
// every later request whose history holds argument text that is not JSON, so a
// call whose arguments do not parse even after repair is kept as "{}"; the
// corrective tool message still tells the model its call was malformed.
llm::Message conversation_copy(const llm::Message& answer) {
  // Only this copy is changed: `run_turn` hands the original answer's calls to `run_tool_calls`,
  // so the raw arguments are still parsed there and a malformed call still reaches
  // `handle_parse_failure`.
  llm::Message copy = answer;
  if (copy.tool_calls) {
    for (auto& call : *copy.tool_calls) {
      // Arguments that parse once repaired are kept as the model wrote them; only those that fail
      // even after repair become "{}".
      if (!llm::parses_as_json(llm::repair_json(call.function.arguments))) {
        call.function.arguments = "{}";
      }
    }
  }
  return copy;
}

// The answers to tool calls that did not run, so that every call of an
// answer has its tool message (servers refuse a history without one).
const char* const kCancelledByUser = "Cancelled by the user";
// Used for the calls after the one that ends the turn; that call itself already got
// `kMalformedArguments` in `handle_parse_failure`.
const char* const kNotRunAfterGiveUp =
    "Not run: the turn was stopped after repeated malformed tool calls.";
// Used by `end_after_failure`, for calls left unanswered when an exception ended the turn.
const char* const kNotRunAfterFailure = "Not run: the turn failed.";

}  // namespace

// `settings_` is declared before `step_tracker_`, so it is already initialized when the tracker
// reads `settings_.playbook`.
Agent::Agent(Settings settings, std::unique_ptr<Model> model)
    : settings_(std::move(settings)),
      model_(std::move(model)),
      step_tracker_(settings_.playbook),
      run_tool_(tools::execute) {
  // `messages_[0]` is the system prompt for the agent's whole life; `clear()` keeps exactly this
  // one element.
  messages_.push_back(
      llm::Message::system(std::string(settings_.playbook ? PLAYBOOK_PROMPT : CODING_PROMPT)));
}

void Agent::clear() {
  // Drops everything after the system message, tool calls included, so no call is left without its
  // tool message.
  messages_.resize(1);
  turn_count_ = 0;
}

// Taken by value so each event can be moved into the sink rather than copied.
void Agent::emit_all(std::vector<AgentEvent> events, EventSink& sink) {
  for (auto& e : events) sink.emit(std::move(e));
}

// Step events still pending go out first, so Done is the last event of the turn.
void Agent::flush_and_complete(EventSink& sink) {
  emit_all(step_tracker_.flush(), sink);
  sink.emit(event::Done{});
}

// The `Turn` lives only for this call and holds a reference to `sink`, so the sink must outlive
// the call.
Status Agent::process_message(std::string_view text, EventSink& sink, std::stop_token stop) {
  Turn turn{sink, std::move(stop)};
  // Any exception from the model, a tool or the tracker becomes an "Internal error:" Warning and
  // Error after open calls are answered, so the history stays sendable for the next turn.
  try {
    return run_turn(text, turn);
  } catch (const std::exception& e) {
    return end_after_failure(e.what(), turn);
  } catch (...) {
    return end_after_failure("unknown error", turn);
  }
}

Status Agent::run_turn(std::string_view text, Turn& turn) {
  prepare_turn(text, turn);
  // Each pass is one model request, and a narration re-prompt also uses one. For example, a model
  // that answers every request with a tool call is asked exactly 25 times.
  for (int pass = 0; pass < kMaxModelCalls; ++pass) {
    auto answer = call_model(turn);
    // Checked before the result, so the partial answer of a stopped stream is never appended; the
    // history then ends at the user message.
    if (turn.stop.stop_requested()) {
      end_cancelled(turn);
      return {};
    }
    // Nothing is appended on a failed call; every call of the previous answer already has its tool
    // message, so the conversation stays valid.
    if (!answer.ok()) {
      turn.sink.emit(event::Warning{fmt::format("LLM error: {}", answer.error().message())});
      flush_and_complete(turn.sink);
      return std::move(answer).error();
    }
    // Appended before any tool runs, so each tool message follows the assistant message holding
    // its call, as servers require.
    messages_.push_back(conversation_copy(answer.value()));
    const auto& calls = answer.value().tool_calls;
    if (!calls) {
      // `true` means a re-prompt user message was appended; the loop asks the model again.
      if (handle_text_response(turn.sink)) continue;
      flush_and_complete(turn.sink);
      return {};
    }
    if (run_tool_calls(*calls, turn) == Next::EndTurn) return {};
    // The count is checked only after all calls of an answer ran and it carries across answers.
    // Five failures in one answer end with 5; one failure in each of three answers ends at the
    // third with 3. The check is strict, so a count of 2 still goes on.
    if (turn.consecutive_failures > kMaxConsecutiveFailures) {
      std::string text = fmt::format(
          "{} consecutive tool failures. Stopping to avoid an infinite loop. Re-read the error "
          "messages above and try a different approach, or ask the user for help.",
          turn.consecutive_failures);
      turn.sink.emit(event::Warning{text});
      // The stop notice also goes into the history, so the model sees it on the next turn.
      messages_.push_back(llm::Message::user(text));
      flush_and_complete(turn.sink);
      return {};
    }
    emit_context_check(settings_.context_size, turn.sink);
  }
  // Reached only when every pass ended in tool calls or a re-prompt.
  turn.sink.emit(event::Warning{
      fmt::format("Agent reached {} iterations without completing. Stopping.", kMaxModelCalls)});
  flush_and_complete(turn.sink);
  return {};
}

// The stop check comes before each call, so calls after a cancellation never run; `end_cancelled`
// then answers them.
Agent::Next Agent::run_tool_calls(const std::vector<llm::ToolCall>& calls, Turn& turn) {
  for (const llm::ToolCall& call : calls) {
    if (turn.stop.stop_requested()) break;
    if (execute_single_tool_call(call, turn)) {
      // `handle_parse_failure` already emitted Done for this give-up, so only the remaining calls
      // are answered here, without a second flush.
      answer_open_calls(kNotRunAfterGiveUp);
      return Next::EndTurn;
    }
  }
  // A stop that arrives during the last call still cancels the turn rather than asking the model
  // again.
  if (!turn.stop.stop_requested()) return Next::CallModel;
  end_cancelled(turn);
  return Next::EndTurn;
}

void Agent::end_cancelled(Turn& turn) {
  answer_open_calls(kCancelledByUser);
  flush_and_complete(turn.sink);
}

// Returns a fresh `Error` built from the formatted message, the same text the user sees in the
// Warning.
Status Agent::end_after_failure(std::string_view what, Turn& turn) {
  answer_open_calls(kNotRunAfterFailure);
  std::string message = fmt::format("Internal error: {}", what);
  turn.sink.emit(event::Warning{message});
  flush_and_complete(turn.sink);
  return Error(message);
}

// Only the last assistant message is examined; its call ids that already have a tool message after
// it are skipped. Example: calls a, b, c are cancelled while b runs, so a and b have tool messages
// and only c gets `text`, giving six messages in all.
void Agent::answer_open_calls(const char* text) {
  auto last = std::find_if(messages_.rbegin(), messages_.rend(),
                           [](const llm::Message& m) { return m.role == "assistant"; });
  // With no assistant message, or one that made no calls, there is nothing to answer.
  if (last == messages_.rend() || !last->tool_calls) return;
  std::set<std::string> answered;
  // Walks backwards from the end to the assistant message, so only answers given after it count.
  for (auto m = messages_.rbegin(); m != last; ++m) {
    if (m->role == "tool" && m->tool_call_id) answered.insert(*m->tool_call_id);
  }
  std::vector<std::string> open;
  for (const llm::ToolCall& call : *last->tool_calls) {
    if (!answered.contains(call.id)) open.push_back(call.id);
  }
  // Appended in the order of the calls, after the existing tool messages.
  for (std::string& id : open) messages_.push_back(llm::Message::tool(text, std::move(id)));
}

Result<llm::Message> Agent::call_model(Turn& turn) {
  // A refusal that arrives while the turn is being stopped is returned as it is, without
  // shrinking.
  auto overflowed = [&](const Result<llm::Message>& answer) {
    return !answer.ok() && answer.error().kind() == ErrorKind::ContextOverflow &&
           !turn.stop.stop_requested();
  };
  auto answer = call_llm(turn.sink, turn.stop);
  if (!overflowed(answer)) return answer;
  // The estimate undercounts whenever the server refused what it thought fits.
  uint64_t budget = std::min<uint64_t>(estimate_tokens(messages_), settings_.context_size) * 6 / 10;
  // Example for the budget just above: an estimate of 40000 with a 32768-token window takes min
  // 32768, so the budget is 32768 * 6 / 10 = 19660 tokens.
  Shrinking shrinking = shrink_to_fit(messages_, turn.start, budget);
  // With nothing shrunk, resending the same request would be refused again, so no second request
  // is made.
  if (shrinking.any()) {
    turn.sink.emit(event::Warning{shrinking_notice(shrinking)});
    // Only one retry follows a shrink; a second overflow falls through to the failure below.
    answer = call_llm(turn.sink, turn.stop);
    if (!overflowed(answer)) return answer;
  }
  // Reached both when nothing could be shrunk and when the retry overflowed too.
  stub_all_tool_results(messages_);  // the next turn starts with as much room as can be had
  // `turn.start == 1` means this turn's user message directly follows the system message.
  if (turn.start == 1) {  // nothing before this turn that starting afresh would take away
    // Per the tests, the message becomes this text and the error's kind stays ContextOverflow.
    return answer.error().context(
        "This turn does not fit the model's context window, even after shortening it.");
  }
  return answer.error().context(
      "The conversation does not fit the model's context window, even after shortening it. "
      "Use /clear to start a new conversation.");
}

Result<llm::Message> Agent::call_llm(EventSink& sink, std::stop_token stop) {
  // Token text goes to the step tracker before its Text event is emitted, so any step event the
  // tracker derives from it comes first. Every other stream kind is forwarded as Thinking.
  auto on_event = [&](const llm::StreamEvent& e) {
    if (e.kind == llm::StreamEvent::Kind::Token) {
      emit_all(step_tracker_.feed_text(e.text), sink);
      sink.emit(event::Text{e.text});
    } else {
      sink.emit(event::Thinking{e.text});
    }
  };
  // Sends the whole of `messages_` with every request; the stop token lets the model call end
  // early.
  return model_->complete(messages_, config::tool_definitions(), on_event, stop);
}

bool Agent::execute_single_tool_call(const llm::ToolCall& call, Turn& turn) {
  EventSink& sink = turn.sink;
  // Parses the raw arguments of the original answer; the "{}" replacement exists only in the
  // conversation copy.
  auto args = llm::parse_tool_args(call.function.arguments);
  if (!args.ok()) return handle_parse_failure(call.id, turn.parse_failures, args.error(), sink);
  // A good parse restarts the streak, so `parse_failures` counts malformed calls in a row, even
  // across answers.
  turn.parse_failures = 0;
  std::string summary = format_args_display(call.function.name, args.value());
  // Pending step events go out before ToolStart, so a marker streamed just before the call opens
  // its step first.
  emit_all(step_tracker_.flush_pending_marker(), sink);
  sink.emit(event::ToolStart{call.function.name, summary});
  // The context carries the turn's stop token and the sink, so a running tool can see a
  // cancellation and send events.
  tools::ToolContext context{settings_.project, settings_.policy, turn.stop, &sink};
  tools::ToolResult result = run_tool_(call.function.name, args.value(), context);
  // The screen and the step tracker get the shortened text; the conversation gets
  // `truncate_for_context`'s version of the full output.
  std::string shown = truncate_for_display(result.output, 5);
  sink.emit(event::ToolDone{shown, result.success});
  step_tracker_.record_tool_result(result.success, summary, shown);
  // Any success resets the count to 0, so only an unbroken run of failures can stop the turn.
  turn.consecutive_failures = result.success ? 0 : turn.consecutive_failures + 1;
  messages_.push_back(llm::Message::tool(truncate_for_context(result.output), call.id));
  // Always `false`: only the parse give-up in `handle_parse_failure` ends the turn from here.
  return false;
}

bool Agent::handle_parse_failure(const std::string& call_id, uint32_t& parse_failures,
                                 const Error& error, EventSink& sink) {
  // Every malformed call is answered, the one that ends the turn too.
  messages_.push_back(llm::Message::tool(kMalformedArguments, call_id));
  // The count is taken before this failure. With `kMaxParseRetries` 2, the first and second
  // malformed calls in a row raise it to 1 and 2, and the third finds 2 < 2 false and gives up.
  if (parse_failures < kMaxParseRetries) {
    ++parse_failures;
    return false;
  }
  sink.emit(event::Warning{fmt::format(
      "Model couldn't format tool call after {} attempts. Try rephrasing your request. Error: {}",
      kMaxParseRetries, error.message())});
  // Done is emitted here, which is why `run_tool_calls` does not flush again after a give-up.
  flush_and_complete(sink);
  return true;
}

bool Agent::handle_text_response(EventSink& sink) {
  // Without playbook tracking, a text answer always ends the turn.
  if (!step_tracker_.enabled()) return false;
  // The pending marker is flushed before the narration is judged; its events are emitted whether
  // or not a re-prompt follows.
  auto pending = step_tracker_.flush_pending_marker();
  auto verdict = step_tracker_.judge_narration();
  emit_all(std::move(pending), sink);
  // When the verdict asks for no re-prompt, `run_turn` ends the turn with Done.
  if (!verdict.reprompt) return false;
  messages_.push_back(llm::Message::user(kNarrationReprompt));
  sink.emit(event::Warning{"Model narrated instead of calling tool — re-prompting."});
  return true;
}

}  // namespace agent
