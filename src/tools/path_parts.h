// Pieces shared by the walks that follow paths one component at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tools {

// Links followed in one lookup before giving up with ELOOP, as the kernel does.
inline constexpr int kMaxLinksFollowed = 40;

// The components of a path in order, without empty ones (from "//" or a
// trailing "/") and without ".", which never changes where a path leads.
std::vector<std::string> path_components(std::string_view path);

// The target of the symbolic link `name` in the folder `folder`; 0, or the errno
// of the failure (EINVAL when the entry is not a link).
int read_link_at(int folder, const std::string& name, std::string* target);

}  // namespace tools
