/*
 * Dispatches a tool call by name to its tool and holds the helpers the tools share. resolve_path
 * runs Project::resolve, then joins the found and missing names onto the canonical project folder.
 * The result is therefore absolute even for a file that does not exist yet. Each file tool call
 * gets a Project handle of its own.
 */
#include "tools/mod.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "tools/bash.h"
#include "tools/edit.h"
#include "tools/ls.h"
#include "tools/project.h"
#include "tools/read.h"
#include "tools/write.h"

namespace fs = std::filesystem;

namespace tools {

Result<fs::path> resolve_path(std::string_view path, const fs::path& project_dir) {
  Target target = TRY(Project(project_dir).resolve(path));
  std::error_code ec;
  // If the project folder cannot be made canonical, the filesystem's message is returned as the
  // error.
  fs::path resolved = fs::canonical(project_dir, ec);
  if (ec) return Error(ec.message());
  for (const auto* names : {&target.found, &target.missing}) {
    for (const auto& name : *names) resolved /= name;
  }
  return resolved;
}

std::optional<std::string> string_arg(const nlohmann::json& args, const char* name) {
  // A non-object argument, an absent key or a non-string value all read as absent; {"path": 5}
  // gives nullopt.
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

ToolResult missing_parameter(const char* name) {
  return failed(fmt::format("Missing required parameter: {}", name));
}

ToolResult execute(std::string_view name, const nlohmann::json& args, ToolContext& context) {
  const fs::path& project_dir = context.project;
  if (name == "bash") return bash::execute(args, context);
  if (name == "read_file") return read::execute(args, Project(project_dir));
  if (name == "write_file") return write::execute(args, Project(project_dir));
  if (name == "edit_file") return edit::execute(args, Project(project_dir));
  if (name == "ls") return ls::execute(args, Project(project_dir));
  return failed(fmt::format("Unknown tool: {}", name));
}

std::string system_error_text(int error) {
  return std::strerror(error);
}

}  // namespace tools
