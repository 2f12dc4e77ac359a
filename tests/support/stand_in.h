// The stand-in model server (tests/stand_in/llama_server.py) as seen from a
// C++ test: started with a script, reached over loopback HTTP, inspected
// through the requests it recorded, and killed when the test ends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "temp_dir.h"

// The folder that steers a stand-in: its script, and what it records. Used on
// its own when quillomere itself launches the stand-in as its llama-server.
class StandInDir {
 public:
  explicit StandInDir(const nlohmann::json& script);

  const std::filesystem::path& path() const { return dir_.path(); }
  // The raw bodies of the chat requests received so far, in order.
  std::vector<std::string> bodies() const;
  // The recorded request heads (method, path, headers), in order.
  std::vector<nlohmann::json> requests() const;
  // The command-line arguments the stand-in was started with (empty if it never started).
  std::vector<std::string> args() const;
  // Process id written once the stand-in listened (0 if it never did).
  pid_t pid() const;

 private:
  TempDir dir_;
};

class StandIn {
 public:
  explicit StandIn(const nlohmann::json& script);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const StandInDir& dir() const { return dir_; }
  std::vector<std::string> bodies() const { return dir_.bodies(); }
  std::vector<nlohmann::json> requests() const { return dir_.requests(); }

 private:
  StandInDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Path of the stand-in script, usable as a llama-server executable.
std::filesystem::path stand_in_executable();

// True while a process with this id exists (and is not a zombie of ours).
bool process_alive(pid_t pid);

// Waits until the file exists, up to the time-out; true when it does.
bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds timeout);
