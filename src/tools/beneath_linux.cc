// Confined opening on Linux: the kernel resolves the whole path and refuses
// any step that would leave the folder (openat2, Linux 5.6 and later).
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "tools/beneath.h"

namespace tools {

const int kLookupFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

namespace {

// A rename anywhere on the system during the lookup makes the kernel give up
// with EAGAIN rather than risk a wrong answer; a few more tries settle it.
constexpr int kAttempts = 16;

}  // namespace

UniqueFd open_beneath(int folder, const std::string& relative, int flags, mode_t mode) {
  if (relative.find('\0') != std::string::npos) {
    errno = EINVAL;
    return {};
  }
  open_how how{};
  how.flags = static_cast<unsigned>(flags | O_CLOEXEC);
  bool creates = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  how.mode = creates ? mode : 0;  // the kernel refuses a mode it would not use
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* path = relative.empty() ? "." : relative.c_str();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    long fd = ::syscall(SYS_openat2, folder, path, &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // Kernels before 5.6 lack openat2, and some container filters refuse it
    // with EPERM; the walk confines just as well, and a real EPERM recurs there.
    if (errno == ENOSYS || errno == EPERM) return walk_beneath(folder, relative, flags, mode);
    if (errno != EAGAIN && errno != EINTR) return {};
  }
  return {};
}

}  // namespace tools
