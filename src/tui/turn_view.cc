/*
 * Runs one turn's display loop. It waits briefly for each agent event and renders it through
 * print_event into the shared RenderState, and between waits it drains the keys already typed.
 * Ctrl-C or Escape requests the stop source and marks the view cancelled; from then on, events are
 * not shown and approval requests are dropped. Keys mode is switched on at the start and undone by
 * a scope guard on each return.
 */
#include "tui/turn_view.h"

#include <sstream>

#include "scope_guard.h"
#include "tui/approval_question.h"
#include "tui/render.h"

namespace tui {
namespace {

using namespace std::chrono_literals;

// How long events are waited for before the keys are looked at again.
constexpr std::chrono::milliseconds kKeyCheck = 20ms;

bool is_control(const Key& key, const char* letter) {
  return key.code == Key::Code::Char && key.control && !key.alt && key.text == letter;
}

class TurnView {
 public:
  TurnView(Keyboard& keyboard, std::stop_source& cancel)
      : keyboard_(keyboard), terminal_(keyboard.terminal()), cancel_(cancel) {}

  TurnEnd run(Receiver<agent::AgentEvent>& events) {
    // watching_ is false when keys mode could not be set; then keys are never read and every
    // question is refused.
    watching_ = terminal_.enable_keys();
    ScopeGuard restore([&] { terminal_.disable_raw(); });
    for (;;) {
      bool closed = false;
      // The short wait means keys are checked about every 20 ms, even while no event arrives.
      if (auto event = events.recv_for(kKeyCheck, &closed)) {
        if (show(std::move(*event))) return cancelled_ ? TurnEnd::Cancelled : TurnEnd::Done;
      } else if (closed) {
        return TurnEnd::AgentGone;
      }
      if (watching_ && !cancelled_) watch_keys();
    }
  }

 private:
  // True at Done.
  bool show(agent::AgentEvent event) {
    if (auto* request = std::get_if<agent::event::ApprovalRequest>(&event)) {
      // Once cancelled, the request is dropped unanswered, which refuses it.
      if (!cancelled_) answer(*request);
      return false;
    }
    // After a cancel, events are dropped unshown, but Done still ends the loop, so the rest of the
    // turn is waited out.
    if (cancelled_) return std::holds_alternative<agent::event::Done>(event);
    std::ostringstream out;
    bool done = print_event(std::move(event), state_, out);
    terminal_.write(out.str());
    return done;
  }

  void answer(agent::event::ApprovalRequest& request) {
    end_block();
    tools::Approval answer =
        watching_ ? ask_approval(keyboard_, request.question) : tools::Approval::Refuse;
    // Not heard when the agent stopped waiting; then there is nothing to do.
    [[maybe_unused]] bool heard = request.reply.send(answer);
  }

  void watch_keys() {
    // A zero wait drains only the keys already available, then returns to the events.
    while (auto key = keyboard_.read(0ms)) {
      if (is_control(*key, "c") || key->code == Key::Code::Escape) {
        cancel();
        return;
      }
      if (is_control(*key, "z")) {
        suspend_with_notice(terminal_);
        // Keys mode is set again once the program is continued; if that fails, watching stops.
        watching_ = terminal_.enable_keys();
        continue;
      }
      keyboard_.keep(std::move(*key));
    }
  }

  void cancel() {
    cancel_.request_stop();
    cancelled_ = true;
    end_block();
    terminal_.write(warning_line("Turn cancelled"));
  }

  // What comes next starts on a line of its own.
  void end_block() {
    // Closes an open text or reasoning block with a line feed, so a question or warning does not
    // continue its line.
    if (state_.in_text || state_.in_thinking) terminal_.write("\n");
    state_.in_text = state_.in_thinking = false;
  }

  Keyboard& keyboard_;
  Terminal& terminal_;
  std::stop_source& cancel_;
  RenderState state_;
  bool watching_ = false;
  bool cancelled_ = false;
};

}  // namespace

TurnEnd show_turn(Receiver<agent::AgentEvent>& events, Keyboard& keyboard,
                  std::stop_source& cancel) {
  return TurnView(keyboard, cancel).run(events);
}

}  // namespace tui
