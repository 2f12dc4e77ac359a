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

const char* const kSuspendNotice =
    "\nQuillomere is receiving SIGTSTP now. Depending on your shell, use bg to continue in the "
    "background or fg to resume.\n";

// How long the rest of a key's byte sequence may take to follow its start.
constexpr std::chrono::milliseconds kSequenceGap(30);

}  // namespace

bool PosixTerminal::switch_to(void (*change)(termios&)) {
  termios current;
  if (tcgetattr(STDIN_FILENO, &current) != 0) return false;
  termios normal = raw_ ? saved_ : current;
  // Known before the change, so a signal that ends us can always put it back.
  if (!raw_) interrupt::remember_terminal(STDIN_FILENO, normal);
  termios changed = normal;
  change(changed);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &changed) != 0) {
    if (!raw_) interrupt::forget_terminal();
    return false;
  }
  saved_ = normal;
  raw_ = true;
  return true;
}

bool PosixTerminal::enable_keys() {
  if (paste_marked_) {
    write(kBracketedPasteOff);
    paste_marked_ = false;
  }
  return switch_to([](termios& t) {
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    t.c_cc[VINTR] = _POSIX_VDISABLE;  // Ctrl-C cancels the turn instead
    t.c_cc[VSUSP] = _POSIX_VDISABLE;  // Ctrl-Z is handled like at the prompt
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
  });
}

bool PosixTerminal::enable_raw() {
  if (!switch_to([](termios& t) { cfmakeraw(&t); })) return false;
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

void suspend_with_notice(Terminal& terminal) {
  terminal.disable_raw();
  terminal.write(kSuspendNotice);
  terminal.suspend();  // returns once the program is continued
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
