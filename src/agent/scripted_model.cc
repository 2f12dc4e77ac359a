/*
 * Implements the test model. Each `complete` call records the conversation in the shared Script
 * and takes the next scripted reply under its mutex, or repeats the last one when that is allowed.
 * With the lock released, it runs the reply's hook, then either fails with the reply's error or
 * streams its reasoning and text in five-character pieces and builds the assistant message. A
 * hanging reply blocks until its stop token fires. `history_problem` separately checks that each
 * assistant tool call is answered before the next non-tool message.
 */
#include "agent/scripted_model.h"

#include <condition_variable>
#include <set>

namespace agent {
namespace {

// A text in the pieces a server would stream it in.
std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out;
  // Splits by bytes, for example "hello world" becomes "hello", " worl", "d". An empty text gives
  // no pieces, so no events are sent for it.
  for (size_t at = 0; at < text.size(); at += 5) out.push_back(text.substr(at, 5));
  return out;
}

void wait_for(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  // The predicate is always false, so the wait ends only when a stop is requested.
  never.wait(lock, stop, [] { return false; });
}

}  // namespace

ScriptedModel::ScriptedModel(std::vector<ScriptedReply> replies, bool repeat_last)
    : script_(std::make_shared<Script>()) {
  script_->replies = std::move(replies);
  script_->repeat_last = repeat_last;
}

Result<llm::Message> ScriptedModel::complete(const std::vector<llm::Message>& messages,
                                             const nlohmann::json&,
                                             const llm::StreamCallback& on_event,
                                             std::stop_token stop) {
  ScriptedReply reply;
  {
    // The lock covers only the Script, so the hook and the streaming run unlocked.
    std::lock_guard lock(script_->mutex);
    script_->requests.push_back(messages);
    if (script_->next < script_->replies.size()) {
      // `next` advances only for fresh replies, so a repeated last reply never moves it.
      reply = script_->replies[script_->next++];
    } else if (script_->repeat_last && !script_->replies.empty()) {
      reply = script_->replies.back();
    } else {
      return Error("no scripted reply left");
    }
  }
  // The hook runs before the error check, so a failure reply still triggers it.
  if (reply.before) reply.before();
  if (reply.error) return Error(*reply.error);
  for (const auto& piece : pieces(reply.reasoning)) {
    on_event({llm::StreamEvent::Kind::Reasoning, piece});
  }
  for (const auto& piece : pieces(reply.text)) on_event({llm::StreamEvent::Kind::Token, piece});
  if (reply.hang) {
    wait_for(stop);
    return Error("Request cancelled");
  }
  llm::Message answer{"assistant", {}, {}, {}, {}};
  if (!reply.text.empty()) answer.content = reply.text;
  if (!reply.reasoning.empty()) answer.reasoning_content = reply.reasoning;
  if (!reply.calls.empty()) {
    answer.tool_calls.emplace();
    for (auto& function : reply.calls) {
      // `call_ids_` counts across all replies of this model, so ids run call_1, call_2, … and
      // never repeat.
      answer.tool_calls->push_back({"call_" + std::to_string(++call_ids_), "function", function});
    }
  }
  return answer;
}

std::string history_problem(const std::vector<llm::Message>& messages) {
  std::set<std::string> open;  // calls of the last assistant message not yet answered
  for (const llm::Message& m : messages) {
    if (m.role == "tool") {
      // `erase` returns 0 when the id is not open, which also catches a second answer to the same
      // call.
      if (!m.tool_call_id || !open.erase(*m.tool_call_id)) {
        return "a tool message answers no open call: " + m.tool_call_id.value_or("(none)");
      }
      continue;
    }
    // Any non-tool message while calls are still open is refused, for example a user message right
    // after an assistant tool call.
    if (!open.empty()) return "unanswered tool call " + *open.begin() + " before a " + m.role;
    if (m.role == "assistant" && m.tool_calls) {
      for (const auto& c : *m.tool_calls) open.insert(c.id);
    }
  }
  if (!open.empty()) return "unanswered tool call " + *open.begin() + " at the end";
  return "";
}

}  // namespace agent
