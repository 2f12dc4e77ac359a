// The five tools the model acts through, and the one rule that keeps every
// file tool inside the project (tools/project.h). Tools never fail: every problem becomes a
// result text with success false, which the model reads as the tool's answer.
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.h"

namespace tools {

struct ToolResult {
  std::string output;
  bool success = false;

  bool operator==(const ToolResult&) const = default;
};

inline ToolResult ok(std::string output) {
  return {std::move(output), true};
}
inline ToolResult failed(std::string output) {
  return {std::move(output), false};
}

class CommandPolicy;
class Approver;

// What a tool call runs with: the project, the shell command policy, whom to
// ask about a command the policy does not let through (nobody: refused), and
// a stop request that ends a running shell command.
struct ToolContext {
  const std::filesystem::path& project;
  CommandPolicy& policy;
  std::stop_token stop = {};
  Approver* approver = nullptr;
};

// Runs one tool call.
ToolResult execute(std::string_view name, const nlohmann::json& args, ToolContext& context);

// Helpers the tools share.
// A parameter counts as present only as a string member of an object.
std::optional<std::string> string_arg(const nlohmann::json& args, const char* name);
ToolResult missing_parameter(const char* name);
std::string system_error_text(int error);

// An absolute path inside the project for the path text the model sent, or
// an error whose message is shown to the model (Project::resolve tells how).
// The file tools themselves work through a Project handle, never through the
// path returned here.
Result<std::filesystem::path> resolve_path(std::string_view path,
                                           const std::filesystem::path& project_dir);

}  // namespace tools
