/*
 * Splits paths into components and reads link targets for walks that follow a path one component
 * at a time.
 */
#include "tools/path_parts.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace tools {
namespace {

constexpr size_t kLongestTarget = 1 << 16;

}  // namespace

// "a//./b/" gives {"a", "b"}. ".." is kept for the walk to handle, and a leading "/" leaves no
// component.
std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

int read_link_at(int folder, const std::string& name, std::string* target) {
  std::string buf(PATH_MAX, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(folder, name.c_str(), buf.data(), buf.size());
    if (n < 0) return errno;
    // readlinkat truncates without a signal, so a target that fills the buffer may have been cut.
    // The buffer doubles from PATH_MAX until kLongestTarget.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      *target = std::move(buf);
      return 0;
    }
    if (buf.size() >= kLongestTarget) return ENAMETOOLONG;
    buf.resize(buf.size() * 2);  // the target may have been cut short
  }
}

}  // namespace tools
