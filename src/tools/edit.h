// edit_file: replace the one occurrence of a text in a file.
#pragma once

#include <nlohmann/json.hpp>

#include "tools/mod.h"
#include "tools/project.h"

namespace tools::edit {

ToolResult execute(const nlohmann::json& args, const Project& project);

}  // namespace tools::edit
