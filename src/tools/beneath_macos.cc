// Confined opening on macOS: the kernel has no lookup confined to a folder,
// so the component walk does it.
#include <fcntl.h>

#include "tools/beneath.h"

namespace tools {

// O_NONBLOCK: a FIFO named where a folder was expected must not stall the walk.
const int kLookupFolderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

UniqueFd open_beneath(int folder, const std::string& relative, int flags, mode_t mode) {
  return walk_beneath(folder, relative, flags, mode);
}

}  // namespace tools
