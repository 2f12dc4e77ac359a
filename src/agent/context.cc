// Keeping the conversation within the model's context window.
#include "agent/context.h"

#include <fmt/format.h>

#include <set>

#include "agent/agent.h"
#include "agent/step_tracker.h"
#include "json_text.h"
#include "text.h"
#include "utf8.h"

namespace agent {

// Lines are cut first, then bytes, so the 8000-byte limit applies to what the line cut left; the
// result can run up to three bytes past 8000 when a multibyte character straddles the limit, plus
// the 15-byte note.
std::string truncate_for_context(std::string_view text) {
  constexpr size_t kMaxBytes = 8000;
  std::string out = cut_middle_lines(text, 100, 10, 10);
  if (out.size() <= kMaxBytes) return out;
  // Keep every character that begins before the limit.
  size_t cut = kMaxBytes;
  while (cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) ++cut;
  // With 7999 ASCII bytes followed by a three-byte character, bytes 8000 and 8001 are continuation
  // bytes, so cut reaches 8002 and the character is kept whole before the note.
  out.resize(cut);
  return out + "\n...(truncated)";
}

std::string truncate_for_display(std::string_view text, size_t limit) {
  auto lines = split_lines(text);
  // Text of at most limit lines comes back unchanged, empty text included.
  if (lines.size() <= limit) return std::string(text);
  std::vector<std::string_view> shown(lines.begin(), lines.begin() + limit);
  // The empty entry makes the join end in a newline, so a blank line precedes the note, whose text
  // names 100 lines whatever limit is; seven lines a to g with limit 5 give a to e, a blank line
  // and a note of 2 more lines.
  shown.push_back("");
  return fmt::format("{}\n...({} more lines, but truncated to 100 lines.)", join(shown, "\n"),
                     lines.size() - limit);
}

std::string format_args_display(std::string_view tool, const nlohmann::json& args) {
  // Gives the member only when args is an object and the member is a string; a number, a missing
  // key or non-object args give the fallback, while an empty string is returned as is.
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
  // Any other tool is shown as its whole arguments in compact JSON.
  return compact_json(args);
}

namespace {

// Rewrites a tool result of over 200 bytes into "({why}: N chars of tool
// output)"; short ones, notes among them, stay. True if it did.
bool shorten_result(llm::Message& m, std::string_view why) {
  constexpr size_t kShortResult = 200;
  // Stubs are far under 200 bytes, so a second pass leaves them alone and counts nothing; messages
  // that are not tool results, or have no content, are never touched.
  if (m.role != "tool" || !m.content || m.content->size() <= kShortResult) return false;
  m.content = fmt::format("({}: {} chars of tool output)", why, m.content->size());
  return true;
}

const char* const kSummarized = "summarized";
const char* const kLeftOut = "left out to fit the context window";

// The ids of the calls in the last assistant message.
std::set<std::string> last_call_ids(const std::vector<llm::Message>& messages) {
  // Only the newest assistant message counts: if it made no calls the set is empty, even when an
  // older one had calls.
  for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
    if (m->role != "assistant") continue;
    std::set<std::string> ids;
    if (m->tool_calls) {
      for (const auto& call : *m->tool_calls) ids.insert(call.id);
    }
    return ids;
  }
  return {};
}

// Where the oldest exchange after the system message ends: the next user
// message that is not the first message after the system message. No tool
// call is ever separated from its result there.
size_t end_of_oldest_exchange(const std::vector<llm::Message>& messages, size_t turn_start) {
  // Starting at 2 skips the user message at index 1 that opens the oldest exchange; turn_start
  // indexes a user message, so the result is at most turn_start and erasing [1, end) removes end -
  // 1 messages.
  for (size_t i = 2; i <= turn_start; ++i) {
    if (messages[i].role == "user") return i;
  }
  return turn_start;
}

}  // namespace

void summarize_old_turns(std::vector<llm::Message>& messages) {
  size_t n = messages.size();
  // The guard keeps n - 7 from wrapping below zero; with 30 messages, indices 1 to 23 are
  // rewritten and 24 to 29 stay.
  if (n < 8) return;
  for (size_t i = 1; i <= n - 7; ++i) shorten_result(messages[i], kSummarized);
}

uint64_t estimate_tokens(const std::vector<llm::Message>& messages) {
  uint64_t total = 0;
  for (const llm::Message& m : messages) {
    uint64_t bytes = m.content ? m.content->size() : 0;
    if (m.reasoning_content) bytes += m.reasoning_content->size();
    if (m.tool_calls) {
      for (const auto& call : *m.tool_calls) {
        bytes += call.function.name.size() + call.function.arguments.size();
      }
    }
    // Each message is divided on its own, rounding down, so one under four bytes counts as zero;
    // call ids are not counted.
    total += bytes / 4;
  }
  return total;
}

Shrinking shrink_to_fit(std::vector<llm::Message>& messages, size_t& turn_start, uint64_t budget) {
  Shrinking done;
  // Results answering the newest assistant message's calls are exempt from stubbing, so the retry
  // still sends them whole.
  std::set<std::string> keep = last_call_ids(messages);
  for (llm::Message& m : messages) {
    if (m.tool_call_id && keep.contains(*m.tool_call_id)) continue;
    if (shorten_result(m, kLeftOut)) ++done.stubbed_results;
  }
  // turn_start > 1 means some message lies between the system message and the current turn; the
  // estimate is taken again after each drop, so with exchanges at 1 to 4 and 5 to 8 and the turn
  // at 9, dropping the first moves turn_start to 5.
  while (turn_start > 1 && estimate_tokens(messages) > budget) {
    size_t end = end_of_oldest_exchange(messages, turn_start);
    messages.erase(messages.begin() + 1, messages.begin() + static_cast<std::ptrdiff_t>(end));
    turn_start -= end - 1;
    done.dropped_messages += end - 1;
    ++done.dropped_exchanges;
  }
  return done;
}

size_t stub_all_tool_results(std::vector<llm::Message>& messages) {
  size_t count = 0;
  // Unlike shrink_to_fit, no result is exempt; existing stubs are not counted again.
  for (llm::Message& m : messages) count += shorten_result(m, kLeftOut) ? 1 : 0;
  return count;
}

std::string shrinking_notice(const Shrinking& shrinking) {
  std::string done;
  if (shrinking.stubbed_results > 0) {
    // A count of one takes the singular; when both clauses are present they are joined with " and
    // ".
    done = fmt::format("shortened {} older tool result{} to a one-line note",
                       shrinking.stubbed_results, shrinking.stubbed_results == 1 ? "" : "s");
  }
  if (shrinking.dropped_exchanges > 0) {
    if (!done.empty()) done += " and ";
    done +=
        fmt::format("dropped the {} oldest exchange{} ({} messages)", shrinking.dropped_exchanges,
                    shrinking.dropped_exchanges == 1 ? "" : "s", shrinking.dropped_messages);
  }
  return fmt::format("The conversation is over the model's context window: {}. Retrying.", done);
}

void Agent::prepare_turn(std::string_view text, Turn& turn) {
  // Reasoning is sent back only within the turn that produced it, as chat
  // templates render it.
  for (llm::Message& m : messages_) m.reasoning_content.reset();
  // turn.start is taken before the push, so it indexes the new user message.
  turn.start = messages_.size();
  EventSink& sink = turn.sink;
  messages_.push_back(llm::Message::user(std::string(text)));
  ++turn_count_;
  sink.emit(event::UserPrompt{std::string(text)});
  if (step_tracker_.enabled()) sink.emit(event::Plan{plan_titles()});
  // Summarizing runs after the push, so the new prompt is among the last six messages kept whole.
  if (turn_count_ > 10) summarize_old_turns(messages_);
  emit_context_check(settings_.context_size, sink);
}

void Agent::emit_context_check(uint32_t context_size, EventSink& sink) {
  uint64_t estimate = estimate_tokens(messages_);
  // Warns once the estimate passes 80% of the window; the shown percentage uses integer division,
  // so 8599 of 10000 shows 85%.
  if (static_cast<double>(context_size) * 0.8 < static_cast<double>(estimate)) {
    sink.emit(event::Warning{fmt::format("Context {}% full ({}/{}). Consider /clear.",
                                         estimate * 100 / context_size, estimate, context_size)});
  }
}

}  // namespace agent
