// The shell tool: runs one command line for the model in the project folder,
// after the shell command policy has allowed it.
#pragma once

#include <filesystem>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "tools/mod.h"

namespace tools::bash {

ToolResult execute(const nlohmann::json& args, const std::filesystem::path& project_dir,
                   bool playbook, std::stop_token stop);

}  // namespace tools::bash
