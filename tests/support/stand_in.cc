#include "stand_in.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "run_program.h"

namespace fs = std::filesystem;

fs::path stand_in_executable() {
  return STAND_IN_SERVER;
}

bool wait_for_file(const fs::path& path, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool process_alive(pid_t pid) {
  if (pid <= 0 || kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state letter sits two characters after the last ')' in /proc/<pid>/stat; rfind is used
  // because the command name may itself contain ')'. For 123 (a) Z 1 the ')' is at 6 and index 8
  // holds Z, giving false. An unreadable or short line counts as alive.
  auto close_paren = line.rfind(')');
  return close_paren == std::string::npos || line.size() < close_paren + 3 ||
         line[close_paren + 2] != 'Z';
}

StandInDir::StandInDir(const nlohmann::json& script) {
  dir_.write("script.json", script.dump());
}

std::vector<std::string> StandInDir::bodies() const {
  std::vector<std::string> out;
  // Numbering starts at 1, and the first missing file ends the list, so a gap hides every later
  // body.
  for (int n = 1;; ++n) {
    fs::path p = dir_ / ("request-" + std::to_string(n) + ".body");
    if (!fs::exists(p)) return out;
    out.push_back(read_file(p));
  }
}

std::vector<nlohmann::json> StandInDir::requests() const {
  std::vector<nlohmann::json> out;
  std::istringstream in(dir_.read("requests.jsonl"));
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

std::vector<std::string> StandInDir::args() const {
  std::string text = dir_.read("args.json");
  if (text.empty()) return {};
  return nlohmann::json::parse(text).get<std::vector<std::string>>();
}

pid_t StandInDir::pid() const {
  std::string text = dir_.read("pid");
  return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}

StandIn::StandIn(const nlohmann::json& script) : dir_(script) {
  // Port 0 lets the server pick a free port, which it reports in the port file awaited below.
  std::vector<std::string> args = {"python3", stand_in_executable().string(), "--port", "0"};
  std::vector<std::string> env = environment_with({{"STANDIN_DIR", dir_.path().string()}});
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start the stand-in server");
  }
  if (!wait_for_file(dir_.path() / "port", std::chrono::seconds(20))) {
    throw std::runtime_error("the stand-in server did not start listening");
  }
  port_ = std::stoi(read_file(dir_.path() / "port"));
}

StandIn::~StandIn() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}
