// ls: the entries of a folder, sorted by their raw names, with type markers.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "tools/mod.h"

namespace tools::ls {

ToolResult execute(const nlohmann::json& args, const std::filesystem::path& project_dir);

}  // namespace tools::ls
