#include "tools/bash.h"

namespace tools::bash {

ToolResult execute(const nlohmann::json& args, const std::filesystem::path&, bool,
                   std::stop_token) {
  if (!string_arg(args, "command")) return missing_parameter("command");
  return failed("Error executing command: shell commands are not available yet");
}

}  // namespace tools::bash
