/*
 * Turns agent events into either terminal text or JSON lines. print_event builds a TextRenderer
 * around the caller's RenderState for each event, so everything remembered between events lives in
 * that state: which block (answer text or reasoning) is open, and how many of its bytes were
 * shown. Outside text is first cut to a byte limit and then made harmless. json_event maps each
 * event to one compact object and writes nothing when the mapping is null. Both paths return true
 * only for Done.
 */
#include "tui/render.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "json_text.h"
#include "text.h"
#include "tui/screen_text.h"
#include "utf8.h"

namespace tui {
namespace {

using namespace agent::event;

// Starts with a line break and an indent, so the note stands on its own line under the cut block.
constexpr std::string_view kBlockCutNote = "\n  ...(the rest of this block is not shown)";

// Holds only references, so it keeps nothing between events. Each overload returns true only when
// the event ends the turn.
struct TextRenderer {
  RenderState& state;
  std::ostream& out;

  void open_block() {
    state.block_bytes = 0;
    state.block_cut = false;
  }

  // The part of a streamed piece that still fits in the open block, made
  // harmless; `cut` tells when the block reached its limit with this piece
  // (later pieces of the block are then left out).
  std::string block_piece(std::string_view content, bool* cut) {
    // cut_at_bytes never splits a character, so fits can be shorter than the space left. Example:
    // after a first piece of kShownBlockBytes/2 + 1 bytes, only kShownBlockBytes/2 - 1 bytes of a
    // second half-sized piece fit. block_bytes then lands exactly on the limit, and the piece is
    // marked cut. A piece that exactly fills the space is not cut, but any later non-empty piece
    // is.
    std::string_view fits = utf8::cut_at_bytes(content, kShownBlockBytes - state.block_bytes);
    state.block_bytes += fits.size();
    *cut = state.block_cut = fits.size() < content.size();
    return harmless(fits);
  }

  // Leaving reasoning ends it with a line break. The first piece of an answer then opens a block
  // indented by two spaces.
  bool operator()(const Text& e) {
    if (state.in_thinking) {
      state.in_thinking = false;
      out << "\n";
    }
    if (!state.in_text) {
      state.in_text = true;
      open_block();
      out << "\n  ";
    }
    // Once a block was cut, its later pieces are dropped without output until another block opens.
    if (state.block_cut) return false;
    bool cut;
    out << block_piece(e.content, &cut);
    if (cut) out << kBlockCutNote;
    out << std::flush;
    return false;
  }
  bool operator()(const Thinking& e) {
    if (!state.in_thinking) {
      state.in_thinking = true;
      state.in_text = false;
      open_block();
      out << "\n";
    }
    if (state.block_cut) return false;
    bool cut;
    std::string piece = block_piece(e.content, &cut);
    // Dimmed only when colours are on. The reset after each piece keeps the dim from reaching
    // later output.
    if (no_color()) {
      out << piece;
    } else {
      out << "\x1b[2m" << piece << "\x1b[0m";
    }
    if (cut) out << kBlockCutNote;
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
    // Each value is cut to kShownMessageBytes and made harmless on its own. The byte count is left
    // alone, but in_text is now false, so the next Text opens a new block with a fresh count.
    out << "\n  " << for_screen(e.tool, kShownMessageBytes) << " "
        << for_screen(e.command, kShownMessageBytes) << "\n";
    return false;
  }
  bool operator()(const ToolDone& e) {
    const char* marker = e.success ? "|" : "| x";
    // The output is cut before it is made harmless, so the note counts raw bytes. harmless drops
    // carriage returns, which makes "\r\n" end a line just as "\n" does.
    std::string_view shown = utf8::cut_at_bytes(e.output, kShownToolOutputBytes);
    std::string text = harmless(shown);
    for (auto line : split_lines(text)) out << "  " << marker << " " << line << "\n";
    if (shown.size() < e.output.size()) {
      out << "  " << marker << " " << not_shown_note(e.output.size() - shown.size()) << "\n";
    }
    return false;
  }
  bool operator()(const Warning& e) {
    // The warning does not close an open block. It follows on the current line, and the block
    // stays open for Done to close.
    out << warning_line(e.message);
    return false;
  }
  bool operator()(const Done&) {
    // The open block ends here, so a second Done adds no further line break.
    if (state.in_text || state.in_thinking) out << "\n";
    // A fresh state means no block is open. The next turn's first Text or Thinking therefore opens
    // its block with a zero byte count and no cut.
    state = RenderState{};
    return true;
  }
  // Any event type without its own overload, such as a plan or a step, prints nothing in text
  // mode.
  template <class Other>
  bool operator()(const Other&) {
    return false;
  }
};

// Each alternative becomes an object named by its "event" key. An ApprovalRequest becomes null,
// which json_event then skips.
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
        // Nobody reading these lines can answer a question.
        if constexpr (std::is_same_v<T, ApprovalRequest>) return json();
      },
      event);
}

// One decimal place, rounded half away from zero.
double one_decimal(double v) {
  // Example: 12.345 gives 123.45, which rounds to 123, so 12.3. Likewise 2.25 gives 22.5, which
  // rounds away from zero to 23, so 2.3. NaN and infinity pass through unchanged.
  return std::round(v * 10) / 10;
}

}  // namespace

bool no_color() {
  const char* value = std::getenv("NO_COLOR");
  return value && utf8::is_valid(value);
}

std::string warning_line(std::string_view message) {
  std::string shown = for_screen(message, kShownMessageBytes);
  if (no_color()) return fmt::format("⚠ {}\n", shown);
  return fmt::format("\x1b[33m⚠ {}\x1b[0m\n", shown);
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
  nlohmann::json line = json_of(event);
  if (!line.is_null()) out << compact_json(line) << "\n" << std::flush;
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
