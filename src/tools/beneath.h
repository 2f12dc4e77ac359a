// Opening files below a folder without ever leaving it. ".." cannot climb
// above the folder, and a symbolic link that leads out of it, or is absolute,
// is refused with EXDEV, whatever happens to the folders while the path is
// followed. On Linux the kernel enforces this itself (openat2 with
// RESOLVE_BENEATH); elsewhere a walk opens one component at a time without
// following links and resolves each link on its own terms.
#pragma once

#include <sys/types.h>

#include <string>

#include "tools/unique_fd.h"

namespace tools {

// Flags that open a folder only to look names up in it (O_DIRECTORY included).
extern const int kLookupFolderFlags;

// Like openat(folder, relative, flags, mode) under the rule above: a valid
// descriptor, or an invalid one with errno set. An empty path is the folder.
UniqueFd open_beneath(int folder, const std::string& relative, int flags, mode_t mode = 0);

// The component walk behind open_beneath where the kernel does not confine a
// lookup by itself; the same rule and answers, from ordinary system calls.
UniqueFd walk_beneath(int folder, const std::string& relative, int flags, mode_t mode = 0);

}  // namespace tools
