// read_file: a file's lines with their numbers, optionally a window of them.
// Only the window is kept: lines longer than a limit are cut with a marker,
// and so is an answer that grows too large.
#pragma once

#include <nlohmann/json.hpp>

#include "tools/mod.h"
#include "tools/project.h"

namespace tools::read {

ToolResult execute(const nlohmann::json& args, const Project& project);

}  // namespace tools::read
