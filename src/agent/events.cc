#include "agent/events.h"

namespace agent {

std::string_view to_string(StepStatus status) {
  switch (status) {
    case StepStatus::Pass:
      return "pass";
    case StepStatus::Warn:
      return "warn";
    case StepStatus::Fail:
      return "fail";
  }
  return "pass";
}

void QueueSink::emit(AgentEvent event) {
  bool done = std::holds_alternative<event::Done>(event);
  // Not delivered means the turn was cancelled or the front end is gone:
  // nobody shows the event any more.
  [[maybe_unused]] bool delivered = sender_.send(std::move(event), done ? quit_ : turn_);
}

tools::Approval QueueSink::ask(const tools::ApprovalQuestion& question, std::stop_token stop) {
  auto [reply, answer] = make_channel<tools::Approval>(1);
  if (!sender_.send(event::ApprovalRequest{question, std::move(reply)}, stop)) {
    return tools::Approval::Refuse;
  }
  return answer.recv(stop).value_or(tools::Approval::Refuse);
}

}  // namespace agent
