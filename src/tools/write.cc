#include "tools/write.h"

#include <fmt/format.h>

#include <system_error>

#include "tools/files.h"

namespace tools::write {

ToolResult execute(const nlohmann::json& args, const std::filesystem::path& project_dir) {
  auto path = string_arg(args, "path");
  if (!path) return missing_parameter("path");
  auto content = string_arg(args, "content");
  if (!content) return missing_parameter("content");
  auto resolved = resolve_path(*path, project_dir);
  if (!resolved.ok()) return failed("Error: " + resolved.error().message());

  std::filesystem::path parent = resolved.value().parent_path();
  std::error_code ec;
  if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return failed(fmt::format("Error creating directories: {}", ec.message()));
  }
  Status written = write_file_atomically(resolved.value(), *content);
  if (!written.ok())
    return failed(fmt::format("Error writing {}: {}", *path, written.error().message()));
  return ok(fmt::format("Wrote {} lines to {}", count_lines(*content), *path));
}

}  // namespace tools::write
