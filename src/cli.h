// The command line: options, help and version, and the start-up checks that
// run before anything else (project directory, format, playbook, llama-server
// discovery). Nothing here writes a file or starts a process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <ostrel_core/capability.h>

#include "config.h"
#include "error.h"
#include "llm/api_key.h"

struct Cli {
  std::string project;
  std::optional<std::string> prompt;
  std::optional<std::string> playbook;
  std::optional<std::string> model;
  uint16_t port = config::DEFAULT_PORT;
  std::optional<std::string> llama_server;
  std::optional<std::string> api_url;
  std::optional<std::string> api_key_env;
  std::string model_name = "local";
  std::string format = "text";
  bool no_sandbox = false;
  std::vector<std::string> allow;  // capability names, as ostrel-classify prints them
};

enum class OutputFormat { Text, Json };

// The validated values main hands to orchestrator::run.
struct RunOptions {
  std::filesystem::path project;       // canonical
  std::filesystem::path llama_server;  // empty with an API URL
  std::string model_name;
  std::optional<std::string> model;
  std::optional<std::string> api_url;
  std::optional<llm::ApiKey> api_key;  // for the remote server only
  std::optional<std::string> prompt;
  uint16_t port = config::DEFAULT_PORT;
  bool playbook = false;
  OutputFormat format = OutputFormat::Text;
  bool sandbox = true;                 // false: --no-sandbox
  ostrel_core::CapabilitySet granted;  // --allow: what commands may do without asking
};

// Parses the arguments. Help and version print on `out` and give status 0;
// a rejected command line prints the usage on `err` and gives status 2.
std::variant<Cli, int> parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                          std::ostream& err);

// The start-up checks in order. A failure's message is printed as it stands.
Result<RunOptions> check_startup(const Cli& cli);
