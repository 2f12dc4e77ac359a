#include "tui/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "interrupt.h"

namespace tui {
namespace {

constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";
constexpr int kDefaultColumns = 80;

// How long the rest of a key's byte sequence may take to follow its start.
constexpr std::chrono::milliseconds kSequenceGap(30);

}  // namespace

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
  if (!paste_marked_ && ::isatty(STDOUT_FILENO)) {
    write(kBracketedPasteOn);
    paste_marked_ = true;
  }
  return true;
}

void PosixTerminal::disable_raw() {
  if (paste_marked_) {
    write(kBracketedPasteOff);
    paste_marked_ = false;
  }
  if (!raw_) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  interrupt::forget_terminal();
  raw_ = false;
}

std::optional<std::string> PosixTerminal::read(std::chrono::milliseconds timeout) {
  pollfd fd = {STDIN_FILENO, POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
  char buf[4096];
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

int PosixTerminal::columns() {
  winsize size{};
  for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  }
  return kDefaultColumns;
}

void PosixTerminal::suspend() {
  ::kill(::getpid(), SIGTSTP);
}

std::optional<Key> read_key(Terminal& terminal, KeyDecoder& decoder,
                            std::chrono::milliseconds timeout) {
  if (auto key = decoder.next()) return key;
  // Part of a sequence waiting: what belongs to it follows at once, or not at all.
  bool rest_due = decoder.has_pending();
  if (auto bytes = terminal.read(rest_due ? kSequenceGap : timeout)) {
    decoder.feed(*bytes);
    return decoder.next();
  }
  return rest_due ? decoder.next(/*flush=*/true) : std::nullopt;
}

}  // namespace tui
