// read_file: a file's lines with their numbers, optionally a window of them.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "tools/mod.h"

namespace tools::read {

ToolResult execute(const nlohmann::json& args, const std::filesystem::path& project_dir);

}  // namespace tools::read
