// The terminal as the line editor sees it: raw mode on and off, waiting for
// input with a time-out, writing, its width, and suspending the program.
// Tests stand in a scripted terminal for the real one.
#pragma once

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tui/keys.h"

namespace tui {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Raw mode, with bracketed paste on so that a paste arrives marked as one;
  // false when standard input is not a terminal.
  virtual bool enable_raw() = 0;
  // While a turn runs: keys are read one by one and not shown, Ctrl-C and
  // Ctrl-Z arrive as keys, and output goes on as usual (a line feed starts a
  // new line); false when standard input is not a terminal.
  virtual bool enable_keys() = 0;
  // Back to the settings from before either mode.
  virtual void disable_raw() = 0;
  // Waits up to the time-out for bytes; nothing when none arrived (or on an error).
  virtual std::optional<std::string> read(std::chrono::milliseconds timeout) = 0;
  virtual void write(std::string_view text) = 0;  // written and flushed
  virtual int columns() = 0;                      // the width in columns, at least 1
  virtual void suspend() = 0;                     // stop the program until it is continued
};

// Standard input and output of this process.
class PosixTerminal : public Terminal {
 public:
  ~PosixTerminal() override { disable_raw(); }
  bool enable_raw() override;
  bool enable_keys() override;
  void disable_raw() override;
  std::optional<std::string> read(std::chrono::milliseconds timeout) override;
  void write(std::string_view text) override;
  int columns() override;
  void suspend() override;

 private:
  // Switches to settings made from the normal ones; false when it cannot.
  bool switch_to(void (*change)(termios&));

  bool raw_ = false;           // raw or keys mode is on
  bool paste_marked_ = false;  // bracketed paste switched on by us
  termios saved_{};            // the settings before either mode
};

// Leaves the current mode, says how to continue, and stops the program until
// it is continued (Ctrl-Z); the caller then switches its mode on again.
void suspend_with_notice(Terminal& terminal);

// Reads the next key, waiting up to the time-out; a half-arrived escape
// sequence is completed by bytes that follow quickly, or taken as it is.
std::optional<Key> read_key(Terminal& terminal, KeyDecoder& decoder,
                            std::chrono::milliseconds timeout);

}  // namespace tui
