#include "tools/mod.h"

#include <fmt/format.h>

namespace tools {

ToolResult execute(std::string_view name, const nlohmann::json&, const std::filesystem::path&, bool,
                   std::stop_token) {
  return failed(fmt::format("Unknown tool: {}", name));
}

}  // namespace tools
