// The playbook step tracker. The network-debug prompt asks the model to write
// "STEP: <name>" on a line of its own before each diagnostic step; the tracker
// reads the streamed answer for these markers, groups the text and tool calls
// that follow into steps, grades each step by its tool results and turns all
// of it into StepStart, StepComplete and Diagnosis events. Switched off, every
// operation returns at once with no events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/events.h"

namespace agent {

std::string step_display_title(std::string_view name);

// The seven step titles of the playbook, in order.
std::vector<std::string> plan_titles();

class StepTracker {
 public:
  explicit StepTracker(bool enabled) : enabled_(enabled) {}

  bool enabled() const { return enabled_; }

  std::vector<AgentEvent> feed_text(std::string_view text);
  std::vector<AgentEvent> flush_pending_marker();
  void record_tool_result(bool success, std::string_view summary, std::string_view output);
  std::vector<AgentEvent> flush();

  // Whether a text-only answer now counts as narrating a command instead of
  // running it, and if so whether a re-prompt is still allowed (two per step).
  struct NarrationVerdict {
    bool narrated = false;
    bool reprompt = false;
  };
  NarrationVerdict judge_narration();

  const std::optional<std::string>& current_step() const { return current_step_; }
  StepStatus worst_status() const { return worst_status_; }

 private:
  void open_step(std::string name, std::vector<AgentEvent>& events);
  std::vector<AgentEvent> close_step(const std::string& name);
  void append_output(std::string_view text);

  bool enabled_;
  std::string line_buffer_;
  std::optional<std::string> current_step_;
  std::string step_output_;
  std::vector<bool> results_;
  uint32_t narration_count_ = 0;
  StepStatus worst_status_ = StepStatus::Pass;
};

}  // namespace agent
