// A model for tests: it answers from a script instead of a server, streams
// each answer's reasoning and text in a few pieces the way a server would,
// and records every conversation it was sent.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/model.h"

namespace agent {

struct ScriptedReply {
  std::string reasoning;
  std::string text;
  std::vector<llm::FunctionCall> calls;  // arguments as the model wrote them
  std::optional<std::string> error;      // the call fails with this message instead
  bool hang = false;                     // streams its text, then waits until stopped
  std::function<void()> before;          // runs first (a test may throw from it)

  static ScriptedReply answer(std::string text) {
    ScriptedReply reply;
    reply.text = std::move(text);
    return reply;
  }
  static ScriptedReply tools(std::vector<llm::FunctionCall> calls, std::string text = "") {
    ScriptedReply reply = answer(std::move(text));
    reply.calls = std::move(calls);
    return reply;
  }
  static ScriptedReply failure(std::string message) {
    ScriptedReply reply;
    reply.error = std::move(message);
    return reply;
  }
  // Streams the text, then waits until the call is stopped.
  static ScriptedReply hanging(std::string text = "") {
    ScriptedReply reply = answer(std::move(text));
    reply.hang = true;
    return reply;
  }
};

inline llm::FunctionCall call(std::string name, std::string arguments = "{}") {
  return {std::move(name), std::move(arguments)};
}

class ScriptedModel : public Model {
 public:
  // What the model was told and what it has left to say; shared with the test.
  struct Script {
    std::mutex mutex;
    std::vector<ScriptedReply> replies;
    bool repeat_last = false;
    size_t next = 0;
    std::vector<std::vector<llm::Message>> requests;  // every conversation sent, in order
  };

  explicit ScriptedModel(std::vector<ScriptedReply> replies, bool repeat_last = false);
  std::shared_ptr<Script> script() const { return script_; }

  Result<llm::Message> complete(const std::vector<llm::Message>& messages,
                                const nlohmann::json& tools, const llm::StreamCallback& on_event,
                                std::stop_token stop) override;

 private:
  std::shared_ptr<Script> script_;
  int call_ids_ = 0;
};

// What a strict server would refuse in a conversation: an assistant message's
// tool call that no tool message right after it answers, or a tool message
// that answers no call. Empty when the conversation is valid.
std::string history_problem(const std::vector<llm::Message>& messages);

}  // namespace agent
