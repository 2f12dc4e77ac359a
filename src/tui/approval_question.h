// Asking the user whether a shell command the policy refused may run: the
// command and what it lacks, then one line naming the keys. y runs it once,
// a allows what it lacks for the rest of the session, n refuses, and so do
// Enter, Escape and Ctrl-C. Only keys typed after the question was shown
// answer it.
#pragma once

#include <string>

#include "tools/approval.h"
#include "tui/keyboard.h"

namespace tui {

// The question as shown, up to where the answer goes.
std::string approval_question(const tools::ApprovalQuestion& question);

// Shows the question, waits for an answering key and shows the answer. The
// terminal is in keys mode (Terminal::enable_keys).
tools::Approval ask_approval(Keyboard& keyboard, const tools::ApprovalQuestion& question);

}  // namespace tui
