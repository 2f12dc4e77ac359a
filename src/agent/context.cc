// Keeping the conversation within the model's context window: tool results
// are shortened before they enter it, long results of older turns shrink to a
// note, and the estimated size is checked against the window.
#include <fmt/format.h>

#include "agent/agent.h"
#include "agent/step_tracker.h"
#include "json_text.h"
#include "text.h"
#include "utf8.h"

namespace agent {

std::string truncate_for_context(std::string_view text) {
  constexpr size_t kMaxBytes = 8000;
  std::string out = cut_middle_lines(text, 100, 10, 10);
  if (out.size() <= kMaxBytes) return out;
  // Keep every character that begins before the limit.
  size_t cut = kMaxBytes;
  while (cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) ++cut;
  out.resize(cut);
  return out + "\n...(truncated)";
}

std::string truncate_for_display(std::string_view text, size_t limit) {
  auto lines = split_lines(text);
  if (lines.size() <= limit) return std::string(text);
  std::vector<std::string_view> shown(lines.begin(), lines.begin() + limit);
  shown.push_back("");
  return fmt::format("{}\n...({} more lines, but truncated to 100 lines.)", join(shown, "\n"),
                     lines.size() - limit);
}

std::string format_args_display(std::string_view tool, const nlohmann::json& args) {
  auto member = [&](const char* key, const char* fallback) -> std::string {
    if (args.is_object()) {
      auto it = args.find(key);
      if (it != args.end() && it->is_string()) return it->get<std::string>();
    }
    return fallback;
  };
  if (tool == "bash") return member("command", "?");
  if (tool == "read_file" || tool == "edit_file" || tool == "write_file")
    return member("path", "?");
  if (tool == "ls") return member("path", ".");
  return compact_json(args);
}

void summarize_old_turns(std::vector<llm::Message>& messages) {
  size_t n = messages.size();
  if (n < 8) return;
  for (size_t i = 1; i <= n - 7; ++i) {
    llm::Message& m = messages[i];
    if (m.role == "tool" && m.content && m.content->size() > 200) {
      m.content = fmt::format("(summarized: {} chars of tool output)", m.content->size());
    }
  }
}

uint64_t estimate_tokens(const std::vector<llm::Message>& messages) {
  uint64_t total = 0;
  for (const llm::Message& m : messages) {
    uint64_t bytes = m.content ? m.content->size() : 0;
    if (m.tool_calls) {
      for (const auto& call : *m.tool_calls) {
        bytes += call.function.name.size() + call.function.arguments.size();
      }
    }
    total += bytes / 4;
  }
  return total;
}

void Agent::prepare_turn(std::string_view text, EventSink& sink) {
  messages_.push_back(llm::Message::user(std::string(text)));
  ++turn_count_;
  sink.emit(event::UserPrompt{std::string(text)});
  if (step_tracker_.enabled()) sink.emit(event::Plan{plan_titles()});
  if (turn_count_ > 10) summarize_old_turns(messages_);
  emit_context_check(settings_.context_size, sink);
}

void Agent::emit_context_check(uint32_t context_size, EventSink& sink) {
  uint64_t estimate = estimate_tokens(messages_);
  if (static_cast<double>(context_size) * 0.8 < static_cast<double>(estimate)) {
    sink.emit(event::Warning{fmt::format("Context {}% full ({}/{}). Consider /clear.",
                                         estimate * 100 / context_size, estimate, context_size)});
  }
}

}  // namespace agent
