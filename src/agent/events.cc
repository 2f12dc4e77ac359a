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

}  // namespace agent
