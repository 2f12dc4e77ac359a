#include "server_log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config.h"

namespace fs = std::filesystem;

namespace server {
namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;

Error system_error(std::string_view what, const fs::path& path) {
  return Error(fmt::format("{} {}: {}", what, path.string(), std::strerror(errno)));
}

// The folder, created private to the user when it is missing.
Status make_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), kPrivateFolder) == 0) return {};
  if (errno != EEXIST) return system_error("Cannot create", folder);
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) return system_error("Cannot create", folder);
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return system_error("Cannot create", folder);
  }
  return {};
}

// A regular file of ours, emptied and private to the user. A fifo or a device
// left in its place is refused rather than waited on, a link is not followed.
Result<int> open_private_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  kPrivateFile);
  if (fd < 0) return system_error("Cannot open", path);
  auto refuse = [&](Error error) {
    ::close(fd);
    return error;
  };
  struct stat info;
  if (::fstat(fd, &info) != 0) return refuse(system_error("Cannot open", path));
  if (!S_ISREG(info.st_mode)) {
    return refuse(Error(fmt::format("Cannot use {}: not a regular file", path.string())));
  }
  if ((info.st_mode & 07777) != kPrivateFile && ::fchmod(fd, kPrivateFile) != 0) {
    return refuse(system_error("Cannot protect", path));
  }
  if (::fcntl(fd, F_SETFL, 0) != 0) return refuse(system_error("Cannot open", path));
  return fd;
}

fs::path set_aside_name(const fs::path& path) {
  return fs::path(path.string() + ".1");
}

Status write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error("Cannot write", path);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

Result<fs::path> log_file_for(uint16_t port) {
  fs::path state = TRY(config::quillomere_home());
  fs::path folder = state / "logs";
  TRY(make_folder(state));
  TRY(make_folder(folder));
  ::chmod(folder.c_str(), kPrivateFolder);  // one made by hand is ours to close too
  if (port == config::DEFAULT_PORT) return folder / "llama-server.log";
  return folder / fmt::format("llama-server-{}.log", port);
}

RotatingLog::RotatingLog(fs::path path, uint64_t cap, int fd)
    : path_(std::move(path)), cap_(cap), fd_(fd) {}

RotatingLog::RotatingLog(RotatingLog&& other) noexcept
    : path_(std::move(other.path_)), cap_(other.cap_), fd_(other.fd_), size_(other.size_) {
  other.fd_ = -1;
}

RotatingLog::~RotatingLog() {
  if (fd_ >= 0) ::close(fd_);
}

Result<RotatingLog> RotatingLog::open(fs::path path, uint64_t cap) {
  int fd = TRY(open_private_file(path));
  ::unlink(set_aside_name(path).c_str());  // what an earlier launch set aside
  return RotatingLog(std::move(path), cap, fd);
}

Status RotatingLog::turn_over() {
  ::close(fd_);
  fd_ = -1;
  size_ = 0;
  if (::rename(path_.c_str(), set_aside_name(path_).c_str()) != 0) {
    return system_error("Cannot set aside", path_);
  }
  fd_ = TRY(open_private_file(path_));
  return {};
}

Status RotatingLog::write(std::string_view bytes) {
  if (fd_ < 0) return Error(fmt::format("Cannot write {}: it is closed", path_.string()));
  if (size_ > 0 && bytes.size() > cap_ - size_) {
    // The lines that still fit end this file; the rest begins the next.
    size_t end = bytes.substr(0, cap_ - size_).rfind('\n');
    if (end != std::string_view::npos) {
      TRY(write_all(fd_, bytes.substr(0, end + 1), path_));
      bytes.remove_prefix(end + 1);
    }
    TRY(turn_over());
  }
  if (bytes.size() > cap_) bytes.remove_prefix(bytes.size() - cap_);  // only the newest fits
  TRY(write_all(fd_, bytes, path_));
  size_ += bytes.size();
  return {};
}

}  // namespace server
