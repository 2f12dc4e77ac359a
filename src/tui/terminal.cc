#include "tui/terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "interrupt.h"

namespace tui {

bool PosixTerminal::enable_raw() {
  termios original;
  if (tcgetattr(STDIN_FILENO, &original) != 0) return false;
  // Known before the change, so a signal that ends us can always put it back.
  if (!raw_) interrupt::remember_terminal(STDIN_FILENO, original);
  termios raw = original;
  cfmakeraw(&raw);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    if (!raw_) interrupt::forget_terminal();
    return false;
  }
  if (!raw_) saved_ = original;
  raw_ = true;
  return true;
}

void PosixTerminal::disable_raw() {
  if (!raw_) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  interrupt::forget_terminal();
  raw_ = false;
}

std::optional<std::string> PosixTerminal::read(std::chrono::milliseconds timeout) {
  pollfd fd = {STDIN_FILENO, POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  char buf[256];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n <= 0) {
    // End of input or an error: wait out the time-out so a closed terminal
    // does not spin.
    ::usleep(static_cast<useconds_t>(timeout.count() * 1000));
    return std::nullopt;
  }
  return std::string(buf, static_cast<size_t>(n));
}

void PosixTerminal::write(std::string_view text) {
  std::cout << text << std::flush;
}

void PosixTerminal::suspend() {
  ::kill(::getpid(), SIGTSTP);
}

std::optional<Key> read_key(Terminal& terminal, KeyDecoder& decoder,
                            std::chrono::milliseconds timeout) {
  if (auto key = decoder.next()) return key;
  if (!decoder.has_pending()) {
    auto bytes = terminal.read(timeout);
    if (!bytes) return std::nullopt;
    decoder.feed(*bytes);
    if (auto key = decoder.next()) return key;
  }
  // Part of a sequence: what belongs to it follows at once.
  if (auto more = terminal.read(std::chrono::milliseconds(30))) {
    decoder.feed(*more);
    return decoder.next();
  }
  return decoder.next(/*flush=*/true);
}

}  // namespace tui
