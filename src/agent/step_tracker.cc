/*
 * Groups the streamed playbook answer into steps. `feed_text` assembles complete lines in a
 * buffer, opens a step at each marker line and adds other non-blank lines to the step's output.
 * `record_tool_result` adds each tool outcome together with its command record. Opening a new
 * step, or calling `flush` at the end, closes the current one, grading it by its tool results.
 * That grade is folded into a running worst status, which the synthesis step reports instead of
 * its own.
 */
#include "agent/step_tracker.h"

#include <algorithm>

#include "text.h"
#include "utf8.h"

namespace agent {
namespace {

// The step a "STEP: <name>" marker names, when the text is one.
std::optional<std::string> marker_name(std::string_view line) {
  // Needs "STEP: " at position 0, so "  STEP: dns", "STEP:dns" and "step: dns" are not markers.
  // The name is trimmed, so a marker followed only by spaces has no name.
  if (line.size() < 6 || !line.starts_with("STEP: ")) return std::nullopt;
  std::string_view name = utf8::trim(line.substr(6));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

StepStatus grade(const std::vector<bool>& results) {
  bool any_ok = std::find(results.begin(), results.end(), true) != results.end();
  bool any_failed = std::find(results.begin(), results.end(), false) != results.end();
  // No results counts as Pass. For example {true,false} gives Warn and {false,false} gives Fail.
  if (!any_failed) return StepStatus::Pass;
  return any_ok ? StepStatus::Warn : StepStatus::Fail;
}

// The first non-blank line that is not a command record ("$ ..."); failing
// that the first non-blank line; failing that nothing.
std::string summarize(std::string_view output) {
  auto lines = split_lines(output);
  for (auto line : lines) {
    std::string_view t = utf8::trim(line);
    if (!t.empty() && !t.starts_with("$")) return std::string(line);
  }
  for (auto line : lines) {
    if (!utf8::trim(line).empty()) return std::string(line);
  }
  return "";
}

}  // namespace

std::string step_display_title(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> titles[] = {
      {"parse_target", "Parse Target"},
      {"dns", "DNS Resolution"},
      {"connectivity", "Connectivity Check"},
      {"route_analysis", "Route Analysis"},
      {"port_check", "Port Check"},
      {"service_check", "Service Check"},
      {"synthesis", "Diagnosis"},
  };
  for (auto [step, title] : titles) {
    if (step == name) return std::string(title);
  }
  return std::string(name);
}

std::vector<std::string> plan_titles() {
  return {"Parse Target", "DNS Resolution", "Connectivity Check", "Route Analysis",
          "Port Check",   "Service Check",  "Diagnosis"};
}

void StepTracker::append_output(std::string_view text) {
  // Joins pieces with a line feed and never starts the output with one.
  if (!step_output_.empty()) step_output_ += "\n";
  step_output_ += text;
}

void StepTracker::open_step(std::string name, std::vector<AgentEvent>& events) {
  if (current_step_) {
    std::string closing = std::move(*current_step_);
    current_step_.reset();
    for (auto& e : close_step(closing)) events.push_back(std::move(e));
  }
  events.push_back(event::StepStart{name, step_display_title(name)});
  current_step_ = std::move(name);
  // Clears output, results and the narration count, so each step is graded and judged on its own.
  step_output_.clear();
  results_.clear();
  narration_count_ = 0;
}

std::vector<AgentEvent> StepTracker::feed_text(std::string_view text) {
  std::vector<AgentEvent> events;
  if (!enabled_) return events;
  // The buffer holds no line feed before this text, so the search starts at
  // the text: a long line that arrives in many pieces is not scanned again.
  size_t unscanned = line_buffer_.size();
  line_buffer_ += text;
  size_t start = 0;
  // Starts at `max(start, unscanned)`. For example, with "STE" buffered, unscanned is 3; feeding
  // "P: dns\n" finds the line feed at 9 and yields "STEP: dns".
  for (size_t newline;
       (newline = line_buffer_.find('\n', std::max(start, unscanned))) != std::string::npos;
       start = newline + 1) {
    std::string_view line = std::string_view(line_buffer_).substr(start, newline - start);
    if (auto name = marker_name(line)) {
      open_step(std::move(*name), events);
    } else if (!utf8::trim(line).empty()) {
      append_output(line);
    }
  }
  // Keeps only the unfinished tail, so the buffer never holds a line feed between calls.
  line_buffer_.erase(0, start);
  return events;
}

std::vector<AgentEvent> StepTracker::flush_pending_marker() {
  std::vector<AgentEvent> events;
  if (!enabled_) return events;
  // Trims the whole buffer first, unlike fed lines, so "  STEP: port_check  " still opens a step
  // here.
  if (auto name = marker_name(utf8::trim(line_buffer_))) {
    line_buffer_.clear();
    open_step(std::move(*name), events);
  }
  return events;
}

void StepTracker::record_tool_result(bool success, std::string_view summary,
                                     std::string_view output) {
  if (!enabled_) return;
  results_.push_back(success);
  append_output("$ " + std::string(summary));
  if (!output.empty()) {
    // The output follows its record after a single line feed, kept verbatim including blank lines.
    step_output_ += "\n";
    step_output_ += output;
  }
}

std::vector<AgentEvent> StepTracker::close_step(const std::string& name) {
  StepStatus status = grade(results_);
  // `std::max` relies on the enumerator order of StepStatus. Synthesis is left out of the worst
  // status and reports it instead of its own grade.
  if (name != "synthesis") worst_status_ = std::max(worst_status_, status);
  if (name == "synthesis") status = worst_status_;
  std::vector<AgentEvent> events;
  events.push_back(event::StepComplete{name, status, summarize(step_output_), step_output_});
  if (name == "synthesis" && !step_output_.empty())
    events.push_back(event::Diagnosis{step_output_});
  return events;
}

std::vector<AgentEvent> StepTracker::flush() {
  if (!enabled_) return {};
  if (!line_buffer_.empty()) {
    // A leftover partial line becomes output, and is not checked for a marker.
    append_output(line_buffer_);
    line_buffer_.clear();
  }
  if (!current_step_) return {};
  std::string closing = std::move(*current_step_);
  current_step_.reset();
  return close_step(closing);
}

StepTracker::NarrationVerdict StepTracker::judge_narration() {
  NarrationVerdict verdict;
  // Nothing counts as narration outside a step, in parse_target or synthesis, or once the step has
  // recorded a tool result.
  if (!enabled_ || !current_step_ || *current_step_ == "synthesis" ||
      *current_step_ == "parse_target" || !results_.empty()) {
    return verdict;
  }
  verdict.narrated = true;
  // The first two verdicts in a step allow a re-prompt; the third and later ones do not.
  verdict.reprompt = narration_count_ < 2;
  ++narration_count_;
  return verdict;
}

}  // namespace agent
