/*
 * Carries out the write tool: it checks that "path" and "content" are present, resolves the path
 * through the project, writes the file and reports how many lines it wrote.
 */
#include "tools/write.h"

#include <fmt/format.h>

#include "tools/files.h"

namespace tools::write {

ToolResult execute(const nlohmann::json& args, const Project& project) {
  auto path = string_arg(args, "path");
  if (!path) return missing_parameter("path");
  auto content = string_arg(args, "content");
  if (!content) return missing_parameter("content");
  auto target = project.resolve(*path);
  if (!target.ok()) return failed("Error: " + target.error().message());
  Status written = write_file(project, target.value(), *path, *content);
  // Every failure returns at once as a failed result, and the message names the path as given.
  if (!written.ok()) return failed(written.error().message());
  return ok(fmt::format("Wrote {} lines to {}", count_lines(*content), *path));
}

}  // namespace tools::write
