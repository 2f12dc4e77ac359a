// The local model server: llama.cpp's llama-server as a child process owned by
// a ServerManager for the length of a run. It checks that the port is free,
// launches the server, waits until its health endpoint answers, and stops it:
// gracefully at a normal end, by force when the manager is discarded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "config.h"
#include "error.h"

namespace server {

inline constexpr std::chrono::seconds kHealthTimeout{60};
inline constexpr std::chrono::milliseconds kHealthPollInterval{500};
inline constexpr std::chrono::seconds kStopGrace{5};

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
  // The child's exit, described, once it has ended (and been reaped).
  std::optional<std::string> ended();

  config::ServerConfig config_;
  std::filesystem::path executable_;
  std::optional<pid_t> child_;
  bool reaped_ = false;
  int interrupt_slot_ = -1;
};

}  // namespace server
