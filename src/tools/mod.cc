#include "tools/mod.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "tools/bash.h"
#include "tools/edit.h"
#include "tools/ls.h"
#include "tools/read.h"
#include "tools/write.h"

namespace fs = std::filesystem;

namespace tools {
namespace {

// An entry exists when the file system has one there; a symbolic link exists
// whether or not its target does.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

Result<fs::path> canonical_path(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::canonical(p, ec);
  if (ec) return Error(ec.message());
  return out;
}

// The canonical form of the deepest existing ancestor, with the missing
// components after it resolved lexically ("." dropped, ".." taking back the
// name before it, or the ancestor's parent when there is none).
Result<fs::path> resolve_missing(const fs::path& candidate) {
  std::vector<fs::path> missing;  // innermost first
  fs::path current = candidate;
  while (!entry_exists(current)) {
    missing.push_back(current.filename());
    fs::path parent = current.parent_path();
    if (parent.empty() || parent == current) return candidate;  // nothing exists
    current = parent;
  }
  fs::path resolved = TRY(canonical_path(current));
  std::vector<fs::path> names;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (it->empty() || *it == ".") continue;
    if (*it == "..") {
      if (names.empty()) {
        resolved = resolved.parent_path();
      } else {
        names.pop_back();
      }
      continue;
    }
    names.push_back(*it);
  }
  for (const auto& name : names) resolved /= name;
  return resolved;
}

bool inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator on the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

Result<fs::path> resolve_path(std::string_view path, const fs::path& project_dir) {
  fs::path text(path);
  fs::path candidate = text.is_absolute() ? text : project_dir / text;
  fs::path resolved =
      entry_exists(candidate) ? TRY(canonical_path(candidate)) : TRY(resolve_missing(candidate));
  fs::path root = TRY(canonical_path(project_dir));
  if (!inside(resolved, root)) {
    return Error(fmt::format("Path {} is outside project directory", path));
  }
  return resolved;
}

std::optional<std::string> string_arg(const nlohmann::json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

ToolResult missing_parameter(const char* name) {
  return failed(fmt::format("Missing required parameter: {}", name));
}

ToolResult execute(std::string_view name, const nlohmann::json& args, const fs::path& project_dir,
                   bool playbook, std::stop_token stop) {
  if (name == "read_file") return read::execute(args, project_dir);
  if (name == "write_file") return write::execute(args, project_dir);
  if (name == "edit_file") return edit::execute(args, project_dir);
  if (name == "ls") return ls::execute(args, project_dir);
  if (name == "bash") return bash::execute(args, project_dir, playbook, stop);
  return failed(fmt::format("Unknown tool: {}", name));
}

std::string system_error_text(int error) {
  return std::strerror(error);
}

}  // namespace tools
