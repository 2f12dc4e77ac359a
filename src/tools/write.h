// write_file: create or replace a file, creating missing parent folders.
#pragma once

#include <nlohmann/json.hpp>

#include "tools/mod.h"
#include "tools/project.h"

namespace tools::write {

ToolResult execute(const nlohmann::json& args, const Project& project);

}  // namespace tools::write
