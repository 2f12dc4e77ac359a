// write_file: create or replace a file, creating missing parent folders.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "tools/mod.h"

namespace tools::write {

ToolResult execute(const nlohmann::json& args, const std::filesystem::path& project_dir);

}  // namespace tools::write
