#include "tui/render.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "json_text.h"
#include "text.h"
#include "utf8.h"

namespace tui {
namespace {

using namespace agent::event;

struct TextRenderer {
  RenderState& state;
  std::ostream& out;

  bool operator()(const Text& e) {
    if (state.in_thinking) {
      state.in_thinking = false;
      out << "\n";
    }
    if (!state.in_text) {
      state.in_text = true;
      out << "\n  ";
    }
    out << e.content << std::flush;
    return false;
  }
  bool operator()(const Thinking& e) {
    if (!state.in_thinking) {
      state.in_thinking = true;
      state.in_text = false;
      out << "\n";
    }
    if (no_color()) {
      out << e.content;
    } else {
      out << "\x1b[2m" << e.content << "\x1b[0m";
    }
    out << std::flush;
    return false;
  }
  bool operator()(const ToolStart& e) {
    if (state.in_thinking) {
      state.in_thinking = false;
      out << "\n";
    }
    if (state.in_text) {
      state.in_text = false;
      out << "\n";
    }
    out << "\n  " << e.tool << " " << e.command << "\n";
    return false;
  }
  bool operator()(const ToolDone& e) {
    const char* marker = e.success ? "|" : "| x";
    for (auto line : split_lines(e.output)) out << "  " << marker << " " << line << "\n";
    return false;
  }
  bool operator()(const Warning& e) {
    if (no_color()) {
      out << "⚠ " << e.message << "\n";
    } else {
      out << "\x1b[33m⚠ " << e.message << "\x1b[0m\n";
    }
    return false;
  }
  bool operator()(const Done&) {
    // The open block ends here, so a second Done adds no further line break.
    if (state.in_text || state.in_thinking) out << "\n";
    state = RenderState{};
    return true;
  }
  template <class Other>
  bool operator()(const Other&) {
    return false;
  }
};

nlohmann::json json_of(const agent::AgentEvent& event) {
  using nlohmann::json;
  return std::visit(
      [](const auto& e) -> json {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Text>) return {{"event", "text"}, {"content", e.content}};
        if constexpr (std::is_same_v<T, Thinking>) {
          return {{"event", "thinking"}, {"content", e.content}};
        }
        if constexpr (std::is_same_v<T, ToolStart>) {
          return {{"event", "tool_start"}, {"command", e.command}, {"tool", e.tool}};
        }
        if constexpr (std::is_same_v<T, ToolDone>) {
          // The event names no tool; readers of this stream expect "bash" here.
          return {{"event", "tool_done"},
                  {"exit_code", e.success ? 0 : 1},
                  {"output", e.output},
                  {"tool", "bash"}};
        }
        if constexpr (std::is_same_v<T, Warning>) {
          return {{"event", "warning"}, {"message", e.message}};
        }
        if constexpr (std::is_same_v<T, Done>) return {{"event", "done"}, {"status", "complete"}};
        if constexpr (std::is_same_v<T, UserPrompt>) {
          return {{"event", "user_prompt"}, {"text", e.text}};
        }
        if constexpr (std::is_same_v<T, Plan>) return {{"event", "plan"}, {"items", e.items}};
        if constexpr (std::is_same_v<T, Diagnosis>) {
          return {{"event", "diagnosis"}, {"text", e.text}};
        }
        if constexpr (std::is_same_v<T, StepStart>) {
          return {{"event", "step_start"}, {"step", e.step}, {"title", e.title}};
        }
        if constexpr (std::is_same_v<T, StepComplete>) {
          return {{"event", "step_complete"},
                  {"step", e.step},
                  {"status", std::string(agent::to_string(e.status))},
                  {"summary", e.summary},
                  {"details", e.details}};
        }
      },
      event);
}

// One decimal place, rounded half away from zero.
double one_decimal(double v) {
  return std::round(v * 10) / 10;
}

}  // namespace

bool no_color() {
  const char* value = std::getenv("NO_COLOR");
  return value && utf8::is_valid(value);
}

bool print_event(agent::AgentEvent event, RenderState& state, std::ostream& out) {
  bool done = std::visit(TextRenderer{state, out}, event);
  out.flush();  // every event shows at once, also when standard output is a pipe
  return done;
}

bool print_event(agent::AgentEvent event, RenderState& state) {
  return print_event(std::move(event), state, std::cout);
}

bool json_event(agent::AgentEvent event, std::ostream& out) {
  out << compact_json(json_of(event)) << "\n" << std::flush;
  return std::holds_alternative<Done>(event);
}

bool json_event(agent::AgentEvent event) {
  return json_event(std::move(event), std::cout);
}

void json_hw_info(std::string_view chip, std::string_view gpu_layers, double ram_used_gb,
                  double ram_total_gb, std::ostream& out) {
  nlohmann::json line = {{"event", "hw_info"},
                         {"chip", chip},
                         {"gpu_layers", gpu_layers},
                         {"ram_used_gb", one_decimal(ram_used_gb)},
                         {"ram_total_gb", one_decimal(ram_total_gb)}};
  out << compact_json(line) << "\n" << std::flush;
}

void json_hw_info(std::string_view chip, std::string_view gpu_layers, double ram_used_gb,
                  double ram_total_gb) {
  json_hw_info(chip, gpu_layers, ram_used_gb, ram_total_gb, std::cout);
}

void json_sandbox(bool confined, std::string_view message, std::ostream& out) {
  nlohmann::json line = {{"event", "sandbox"}, {"confined", confined}, {"message", message}};
  out << compact_json(line) << "\n" << std::flush;
}

void json_sandbox(bool confined, std::string_view message) {
  json_sandbox(confined, message, std::cout);
}

}  // namespace tui
