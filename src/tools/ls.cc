/*
 * Lists a folder for the ls tool. The model's path is resolved through the project, opened beneath
 * the project handle and read with readdir. Names are sorted by their raw bytes and made printable
 * only when the text is built, each followed by its type marker. Every failure to open becomes a
 * message that names the path as the model sent it.
 */
#include "tools/ls.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "scope_guard.h"
#include "tools/beneath.h"
#include "utf8.h"

namespace tools::ls {
namespace {

struct Entry {
  std::string name;  // raw bytes
  const char* marker;
};

// "/" for a folder, "@" for a symbolic link, judged without following links.
const char* marker_of(int folder, const dirent& entry) {
  unsigned char type = entry.d_type;
  // Some filesystems leave d_type unknown, so the entry itself is examined without following
  // links; a failed stat gives no marker.
  if (type == DT_UNKNOWN) {
    struct stat st;
    if (::fstatat(folder, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return "";
    if (S_ISDIR(st.st_mode)) return "/";
    if (S_ISLNK(st.st_mode)) return "@";
    return "";
  }
  if (type == DT_DIR) return "/";
  if (type == DT_LNK) return "@";
  return "";
}

ToolResult open_failure(const std::string& path, int error) {
  if (error == ENOENT) return failed(fmt::format("Directory not found: {}", path));
  if (error == ENOTDIR) return failed(fmt::format("{} is not a directory", path));
  // EXDEV is reported as the path lying outside the project.
  if (error == EXDEV) return failed("Error: " + outside_text(path));
  return failed(fmt::format("Error reading directory {}: {}", path, system_error_text(error)));
}

}  // namespace

ToolResult execute(const nlohmann::json& args, const Project& project) {
  std::string path = string_arg(args, "path").value_or(".");
  auto target = project.resolve(path);
  if (!target.ok()) return failed("Error: " + target.error().message());
  // A path that resolves but does not exist gets the same message as an open failing with ENOENT.
  if (!target.value().exists()) return open_failure(path, ENOENT);

  // O_NONBLOCK: whatever sits where the folder was expected, opening it must not wait.
  UniqueFd fd = open_beneath(project.fd(), target.value().relative(),
                             O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (!fd.valid()) return open_failure(path, errno);
  DIR* handle = ::fdopendir(fd.get());
  if (!handle) return open_failure(path, errno);
  // After a successful fdopendir the DIR owns the descriptor and closedir closes it, so UniqueFd
  // must let go or it would be closed twice.
  fd.release();
  ScopeGuard close_dir([&] { ::closedir(handle); });

  std::vector<Entry> entries;
  while (const dirent* entry = ::readdir(handle)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), marker_of(::dirfd(handle), *entry)});
  }
  // A folder holding only "." and ".." counts as empty.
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
