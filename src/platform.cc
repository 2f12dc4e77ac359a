/*
 * Answers the per-system questions with plain system calls: where the running executable lives, a
 * pipe whose ends close across exec, the account's home folder from the password database, and the
 * full bytes of a file.
 */
#include "platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace platform {

std::optional<std::filesystem::path> executable_path() {
#ifdef __APPLE__
  uint32_t size = 0;
  // The first call only reports the needed size into size; the buffer gets one byte more.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buf(size + 1);
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return std::nullopt;
  std::error_code ec;
  // Resolves links and dots. When that fails, the unresolved path is returned rather than nothing.
  auto path = std::filesystem::canonical(buf.data(), ec);
  if (ec) return std::filesystem::path(buf.data());
  return path;
#else
  std::error_code ec;
  // On Linux the link /proc/self/exe names the executable.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
#endif
}

bool make_cloexec_pipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

std::optional<std::string> account_home() {
  // Reads the password database, not HOME. A missing or empty folder gives nothing.
  const passwd* entry = getpwuid(getuid());
  if (!entry || !entry->pw_dir || !*entry->pw_dir) return std::nullopt;
  return std::string(entry->pw_dir);
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error(std::strerror(errno));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace platform
