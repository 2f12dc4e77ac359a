#include "tools/ls.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "scope_guard.h"
#include "utf8.h"

namespace tools::ls {
namespace {

struct Entry {
  std::string name;  // raw bytes
  const char* marker;
};

// "/" for a folder, "@" for a symbolic link, judged without following links.
const char* marker_of(const std::filesystem::path& dir, const dirent& entry) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    struct stat st;
    if (::lstat((dir / entry.d_name).c_str(), &st) != 0) return "";
    if (S_ISDIR(st.st_mode)) return "/";
    if (S_ISLNK(st.st_mode)) return "@";
    return "";
  }
  if (type == DT_DIR) return "/";
  if (type == DT_LNK) return "@";
  return "";
}

}  // namespace

ToolResult execute(const nlohmann::json& args, const std::filesystem::path& project_dir) {
  std::string path = string_arg(args, "path").value_or(".");
  auto resolved = resolve_path(path, project_dir);
  if (!resolved.ok()) return failed("Error: " + resolved.error().message());
  const std::filesystem::path& dir = resolved.value();

  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return failed(fmt::format("Directory not found: {}", path));
  if (!S_ISDIR(st.st_mode)) return failed(fmt::format("{} is not a directory", path));
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) {
    return failed(fmt::format("Error reading directory {}: {}", path, system_error_text(errno)));
  }
  ScopeGuard close_dir([&] { ::closedir(handle); });

  std::vector<Entry> entries;
  while (const dirent* entry = ::readdir(handle)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), marker_of(dir, *entry)});
  }
  if (entries.empty()) return ok("(empty directory)");
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.name < b.name; });
  std::string out;
  for (const Entry& e : entries) {
    if (!out.empty()) out += "\n";
    out += utf8::lossy(e.name) + e.marker;
  }
  return ok(std::move(out));
}

}  // namespace tools::ls
