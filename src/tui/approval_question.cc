/*
 * Shows the approval question for a refused shell command and reads keys until one answers it.
 * ask_approval writes the text built by approval_question and then loops on key reads. answer_of
 * maps each key to an Approval, and the wording of that answer is written after the prompt. Ctrl-Z
 * suspends the program and shows the question again instead of answering.
 */
#include "tui/approval_question.h"

#include <fmt/format.h>

#include <optional>

#include "tui/render.h"
#include "tui/screen_text.h"

namespace tui {
namespace {

using tools::Approval;

// True only for a lone character key with no Ctrl or Alt whose single byte is one of `letters`, so
// a multibyte character never matches.
bool plain(const Key& key, const char* letters) {
  if (key.code != Key::Code::Char || key.control || key.alt || key.text.size() != 1) return false;
  return std::string_view(letters).find(key.text[0]) != std::string_view::npos;
}

// What a key answers; nothing for a key that answers nothing.
std::optional<Approval> answer_of(const Key& key) {
  if (plain(key, "yY")) return Approval::Once;
  if (plain(key, "aA")) return Approval::ForSession;
  // Ctrl-C refuses the command, the same as n, Enter and Escape, rather than interrupting.
  bool ctrl_c = key.code == Key::Code::Char && key.control && key.text == "c";
  if (plain(key, "nN") || key.code == Key::Code::Enter || key.code == Key::Code::Escape || ctrl_c) {
    return Approval::Refuse;
  }
  return std::nullopt;
}

bool is_suspend(const Key& key) {
  return key.code == Key::Code::Char && key.control && key.text == "z";
}

std::string_view answer_text(Approval answer) {
  switch (answer) {
    case Approval::Once:
      return "yes, once";
    case Approval::ForSession:
      return "yes, for this session";
    case Approval::Refuse:
      break;
  }
  return "no";
}

}  // namespace

std::string approval_question(const tools::ApprovalQuestion& question) {
  std::string needs = ostrel_core::display_list(question.missing);
  std::string ask = fmt::format("Run it? [y] once, [a] allow {} for this session, [n] no: ", needs);
  // The reset ends the bold before the answer is written after the prompt.
  if (!no_color()) ask = "\x1b[1m" + ask + "\x1b[0m";
  return fmt::format("  ? This command needs {}:\n    {}\n  {}", needs,
                     for_screen(question.command, kShownMessageBytes), ask);
}

tools::Approval ask_approval(Keyboard& keyboard, const tools::ApprovalQuestion& question) {
  Terminal& terminal = keyboard.terminal();
  keyboard.keep_what_arrived();  // typed before the question: for the prompt, not an answer
  terminal.write(approval_question(question));
  for (;;) {
    // A read that times out after 100 ms just loops again; the wait has no overall limit.
    auto key = keyboard.read(std::chrono::milliseconds(100));
    if (!key) continue;
    if (is_suspend(*key)) {
      suspend_with_notice(terminal);
      // After resuming, keys mode is turned on again before the question is shown anew.
      terminal.enable_keys();
      terminal.write(approval_question(question));
      continue;
    }
    if (auto answer = answer_of(*key)) {
      terminal.write(fmt::format("{}\n", answer_text(*answer)));
      return *answer;
    }
  }
}

}  // namespace tui
