// The keys the user types, as one stream for the whole session: the prompt's
// line editor, a turn that watches for Ctrl-C, and a question waiting for its
// answer all read from it. Keys typed while a turn runs are kept, in order,
// for the prompt that follows, and so are bytes read ahead of a key.
#pragma once

#include <chrono>
#include <deque>
#include <optional>

#include "tui/keys.h"
#include "tui/terminal.h"

namespace tui {

class Keyboard {
 public:
  explicit Keyboard(Terminal& terminal) : terminal_(terminal) {}

  Terminal& terminal() { return terminal_; }

  // The next key: a kept one first, else one read within the time-out.
  std::optional<Key> next(std::chrono::milliseconds timeout);
  // A key read now from the terminal, leaving the kept ones alone.
  std::optional<Key> read(std::chrono::milliseconds timeout);
  // Keeps a key for the next prompt.
  void keep(Key key) { kept_.push_back(std::move(key)); }
  // Keeps every key that has already arrived.
  void keep_what_arrived();

 private:
  Terminal& terminal_;
  KeyDecoder decoder_;
  std::deque<Key> kept_;
};

}  // namespace tui
