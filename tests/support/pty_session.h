// The built program on a pseudo-terminal, typed at like a person would.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

class PtySession {
 public:
  PtySession(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env);
  ~PtySession();

  void type(const std::string& bytes);
  // Reads until the output (carriage returns removed) holds `text` after what
  // earlier waits consumed; false on time-out.
  bool wait_for(const std::string& text,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for the program to end; its status (128 + signal when killed), or nothing on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }
  // The terminal's current settings (also after the program has ended).
  termios settings() const;

 private:
  void read_some(std::chrono::milliseconds wait);
  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  size_t consumed_ = 0;
  std::optional<int> status_;
};
