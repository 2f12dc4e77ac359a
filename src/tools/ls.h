// ls: the entries of a folder, sorted by their raw names, with type markers.
#pragma once

#include <nlohmann/json.hpp>

#include "tools/mod.h"
#include "tools/project.h"

namespace tools::ls {

ToolResult execute(const nlohmann::json& args, const Project& project);

}  // namespace tools::ls
