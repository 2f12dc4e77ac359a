// edit_file: replace the one occurrence of a text in a file.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "tools/mod.h"

namespace tools::edit {

ToolResult execute(const nlohmann::json& args, const std::filesystem::path& project_dir);

}  // namespace tools::edit
