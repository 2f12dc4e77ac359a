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
  if (std::holds_alternative<event::Done>(event)) {
    sender_.send(std::move(event), stop_);
  } else {
    sender_.try_send(std::move(event));
  }
}

}  // namespace agent
