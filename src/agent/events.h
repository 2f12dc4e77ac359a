// What the agent tells whatever shows its work. Every piece of streamed text,
// every tool call and its result, warnings, playbook step records, questions
// to the user and the end of each turn leave the agent as one AgentEvent
// through an EventSink; the agent itself never prints.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "channel.h"
#include "tools/approval.h"

namespace agent {

enum class StepStatus { Pass, Warn, Fail };  // ordered: Pass < Warn < Fail

std::string_view to_string(StepStatus status);  // "pass", "warn", "fail"

namespace event {
struct Text {
  std::string content;
  bool operator==(const Text&) const = default;
};
struct Thinking {
  std::string content;
  bool operator==(const Thinking&) const = default;
};
struct ToolStart {
  std::string tool;
  std::string command;
  bool operator==(const ToolStart&) const = default;
};
struct ToolDone {
  std::string output;
  bool success;
  bool operator==(const ToolDone&) const = default;
};
struct Warning {
  std::string message;
  bool operator==(const Warning&) const = default;
};
struct Done {
  bool operator==(const Done&) const = default;
};
struct UserPrompt {
  std::string text;
  bool operator==(const UserPrompt&) const = default;
};
struct Plan {
  std::vector<std::string> items;
  bool operator==(const Plan&) const = default;
};
struct Diagnosis {
  std::string text;
  bool operator==(const Diagnosis&) const = default;
};
struct StepStart {
  std::string step;
  std::string title;
  bool operator==(const StepStart&) const = default;
};
struct StepComplete {
  std::string step;
  StepStatus status;
  std::string summary;
  std::string details;
  bool operator==(const StepComplete&) const = default;
};
// A shell command waits for the user's say; the answer goes back on `reply`.
// Dropping the event unanswered refuses the command.
struct ApprovalRequest {
  tools::ApprovalQuestion question;
  Sender<tools::Approval> reply;
  bool operator==(const ApprovalRequest& other) const { return question == other.question; }
};
}  // namespace event

using AgentEvent =
    std::variant<event::Text, event::Thinking, event::ToolStart, event::ToolDone, event::Warning,
                 event::Done, event::UserPrompt, event::Plan, event::Diagnosis, event::StepStart,
                 event::StepComplete, event::ApprovalRequest>;

// Where the agent's events go, and the agent's way to the user. emit never
// fails; it may wait while the front end catches up.
class EventSink : public tools::Approver {
 public:
  virtual void emit(AgentEvent event) = 0;
  // Asks the user about a shell command. Without anyone to ask (the
  // one-shot renderers) the command is refused.
  tools::Approval ask(const tools::ApprovalQuestion&, std::stop_token) override {
    return tools::Approval::Refuse;
  }
};

// Renders each event at once, in order (one-shot mode).
class CallbackSink : public EventSink {
 public:
  explicit CallbackSink(std::function<void(AgentEvent)> render) : render_(std::move(render)) {}
  void emit(AgentEvent event) override { render_(std::move(event)); }

 private:
  std::function<void(AgentEvent)> render_;
};

// The bounded event queue of interactive mode, for one turn. The agent waits
// for room, so nothing is lost on the way to a slow terminal. Once the turn
// is cancelled it waits no longer (the front end no longer shows the turn),
// except for Done, which the front end waits for; nothing waits once the
// session ends (`quit`) or the front end is gone.
class QueueSink : public EventSink {
 public:
  QueueSink(Sender<AgentEvent> sender, std::stop_token turn, std::stop_token quit)
      : sender_(std::move(sender)), turn_(std::move(turn)), quit_(std::move(quit)) {}
  void emit(AgentEvent event) override;
  // Sends the question as an ApprovalRequest and waits for the answer.
  tools::Approval ask(const tools::ApprovalQuestion& question, std::stop_token stop) override;

 private:
  Sender<AgentEvent> sender_;
  std::stop_token turn_;
  std::stop_token quit_;
};

}  // namespace agent
