/*
 * Hands out the session's keys one at a time: kept keys first, in the order they were kept, then
 * keys decoded from fresh terminal reads.
 */
#include "tui/keyboard.h"

namespace tui {

std::optional<Key> Keyboard::next(std::chrono::milliseconds timeout) {
  if (!kept_.empty()) {
    Key key = std::move(kept_.front());
    kept_.pop_front();
    return key;
  }
  return read(timeout);
}

std::optional<Key> Keyboard::read(std::chrono::milliseconds timeout) {
  return read_key(terminal_, decoder_, timeout);
}

void Keyboard::keep_what_arrived() {
  while (auto key = read(std::chrono::milliseconds(0))) keep(std::move(*key));
}

}  // namespace tui
