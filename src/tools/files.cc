#include "tools/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "scope_guard.h"
#include "tools/mod.h"
#include "utf8.h"

namespace tools {
namespace {

Error system_error() {
  return Error(system_error_text(errno));
}

Status write_all(int fd, const std::string& content) {
  for (size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error();
    done += static_cast<size_t>(n);
  }
  return {};
}

// A new file next to `path`, created with the default permissions (0666 less
// the umask) like any new file.
int open_temp_beside(const std::filesystem::path& path, std::string* name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = fmt::format("{}.quillomere-{}-{}", path.string(), ::getpid(), counter++);
    int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

Result<std::string> read_text_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_error();
  ScopeGuard close_fd([&] { ::close(fd); });
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error();
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  if (!utf8::is_valid(content)) return Error("stream did not contain valid UTF-8");
  return content;
}

Status write_file_atomically(const std::filesystem::path& path, const std::string& content) {
  struct stat existing;
  bool had_file = ::stat(path.c_str(), &existing) == 0;
  if (had_file && S_ISDIR(existing.st_mode)) return Error(system_error_text(EISDIR));
  std::string temp;
  int fd = open_temp_beside(path, &temp);
  if (fd < 0) return system_error();
  ScopeGuard remove_temp([&] { ::unlink(temp.c_str()); });
  ScopeGuard close_fd([&] { ::close(fd); });
  if (had_file && ::fchmod(fd, existing.st_mode & 07777) != 0) return system_error();
  TRY(write_all(fd, content));
  if (::fsync(fd) != 0) return system_error();
  close_fd.run_now();
  if (::rename(temp.c_str(), path.c_str()) != 0) return system_error();
  remove_temp.dismiss();
  return {};
}

size_t count_lines(std::string_view text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

}  // namespace tools
