/*
 * Writes files that stay private to the user. Folders are made with kFolderMode. Appended files
 * are opened without following a final link and forced to kFileMode. Whole-file replacement writes
 * a temporary file beside the target and renames it over. append makes only the immediate parent
 * folder before opening, and every failure becomes an Error naming the path and the system's
 * reason.
 */
#include "private_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scope_guard.h"

namespace fs = std::filesystem;

namespace private_files {

// Reads errno when called, so it must come straight after the failing call.
Error path_error(std::string_view what, const fs::path& path) {
  return Error(fmt::format("{} {}: {}", what, path.string(), std::strerror(errno)));
}

Status make_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), kFolderMode) == 0) return {};
  // An existing path is accepted only when it is a folder, and its mode is left as it is.
  if (errno != EEXIST) return path_error("Cannot create", folder);
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) return path_error("Cannot create", folder);
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return path_error("Cannot create", folder);
  }
  return {};
}

Result<int> open_file(const fs::path& path, Opening how) {
  // O_NOFOLLOW refuses a link as the last component. O_NONBLOCK keeps the open of a pipe from
  // waiting for a reader, and the type check below then rejects it.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  flags |= how == Opening::Append ? O_APPEND : O_TRUNC;
  int fd = ::open(path.c_str(), flags, kFileMode);
  if (fd < 0) return path_error("Cannot open", path);
  auto refuse = [&](Error error) {
    ::close(fd);
    return error;
  };
  struct stat info;
  if (::fstat(fd, &info) != 0) return refuse(path_error("Cannot open", path));
  if (!S_ISREG(info.st_mode)) {
    return refuse(Error(fmt::format("Cannot use {}: not a regular file", path.string())));
  }
  // The creation mode applies only to a new file and is narrowed by the umask, so any other mode
  // is set to kFileMode here.
  if ((info.st_mode & 07777) != kFileMode && ::fchmod(fd, kFileMode) != 0) {
    return refuse(path_error("Cannot protect", path));
  }
  int blocking = how == Opening::Append ? O_APPEND : 0;
  // Clears O_NONBLOCK again, keeping O_APPEND for appends, so writes block as usual.
  if (::fcntl(fd, F_SETFL, blocking) != 0) return refuse(path_error("Cannot open", path));
  return fd;
}

Status write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // Retries after a signal and continues after partial writes until every byte is written.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return path_error("Cannot write", path);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status append(const fs::path& file, std::string_view bytes) {
  TRY(make_folder(file.parent_path()));
  int fd = TRY(open_file(file, Opening::Append));
  ScopeGuard close_fd([fd] { ::close(fd); });
  return write_all(fd, bytes, file);
}

Status replace(const fs::path& file, std::string_view content) {
  std::string temp = file.string() + ".XXXXXX";
  // The temporary sits beside the file, so the rename stays on one file system and replaces the
  // file in one step.
  int fd = ::mkstemp(temp.data());  // created private to the user
  if (fd < 0) return path_error("Cannot create a file beside", file);
  ScopeGuard remove_temp([&] { ::unlink(temp.c_str()); });
  Status written = write_all(fd, content, temp);
  // A failing close counts only when the write succeeded, so the first error is the one returned.
  if (::close(fd) != 0 && written.ok()) written = path_error("Cannot write", temp);
  TRY(written);
  if (::rename(temp.c_str(), file.c_str()) != 0) return path_error("Cannot replace", file);
  // After the rename the temporary name no longer exists, so the unlink is skipped.
  remove_temp.dismiss();
  return {};
}

}  // namespace private_files
