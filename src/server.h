// The local model server: llama.cpp's llama-server as a child process owned by
// a ServerManager for the length of a run. It checks that the port is free,
// launches the server, waits until its health endpoint answers, and stops it:
// gracefully at a normal end, by force when the manager is discarded. What
// the server prints goes to its log file; when it ends or fails its health
// check before it is ready, its last lines tell why, under the error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "config.h"
#include "error.h"
#include "server_output.h"

namespace server {

inline constexpr std::chrono::seconds kHealthTimeout{60};
inline constexpr std::chrono::milliseconds kHealthPollInterval{500};
inline constexpr std::chrono::seconds kStopGrace{5};
// How many of the server's last lines a failed start shows.
inline constexpr size_t kLastLinesShown = 10;

class ServerManager {
 public:
  ServerManager(config::ServerConfig config, std::filesystem::path executable);
  ~ServerManager();  // kills a server still held, without waiting
  ServerManager(const ServerManager&) = delete;
  ServerManager& operator=(const ServerManager&) = delete;

  // Port check, launch, health wait. On success the server answers /health.
  Status start(std::chrono::milliseconds health_timeout = kHealthTimeout);
  // Polls GET /health every 500 ms until a 2xx answer or the time-out; fails
  // early when the server process has ended.
  Status wait_for_health(std::chrono::milliseconds timeout = kHealthTimeout);
  // SIGTERM, up to the grace time, then SIGKILL; always reaps. Never fails.
  void stop(std::chrono::milliseconds grace = kStopGrace);

  std::optional<pid_t> pid() const { return child_; }

 private:
  Status check_port() const;
  Status launch();
  // The pipe for the server's output, into the log file when there is one;
  // nothing when no pipe can be had (the output is then discarded).
  std::unique_ptr<ServerOutput> open_output() const;
  // The child's exit, described, once it has ended (and been reaped).
  std::optional<std::string> ended();
  // A failed start: the message, then the server's last lines.
  Error start_failure(std::string message) const;
  // Takes in the rest of the output of a server that has ended.
  void finish_output();

  config::ServerConfig config_;
  std::filesystem::path executable_;
  std::optional<pid_t> child_;
  bool reaped_ = false;
  int interrupt_slot_ = -1;
  std::unique_ptr<ServerOutput> output_;
};

}  // namespace server
