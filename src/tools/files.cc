/*
 * Reads and writes project files only through descriptors opened below the project folder with
 * open_beneath, turning errno values into user-facing messages; EXDEV is reported as a path
 * outside the project. A Target's found names (existing) and missing names (still to create)
 * decide which folder is opened and what is made. Reading opens without blocking, refuses anything
 * but a regular file and checks that the text is UTF-8. Writing opens the deepest existing folder
 * and makes the missing folders one by one without following links. It then writes a temporary
 * file beside the target, syncs it and renames it over the name, keeping a replaced file's
 * permission bits.
 */
#include "tools/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "scope_guard.h"
#include "tools/beneath.h"
#include "tools/mod.h"
#include "utf8.h"

namespace tools {
namespace {

Error reading_error(std::string_view shown, int error) {
  if (error == EXDEV) return Error("Error: " + outside_text(shown));
  return Error(fmt::format("Error reading {}: {}", shown, system_error_text(error)));
}

Error writing_error(std::string_view shown, int error) {
  if (error == EXDEV) return Error("Error: " + outside_text(shown));
  return Error(fmt::format("Error writing {}: {}", shown, system_error_text(error)));
}

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "FIFO";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "device";
  return "special file";
}

Error not_regular(std::string_view shown, mode_t mode) {
  if (S_ISDIR(mode)) return reading_error(shown, EISDIR);
  return Error(fmt::format("Error reading {}: Not a regular file ({})", shown, kind_of(mode)));
}

// The first `count` names joined into a path below the project folder.
std::string joined(const std::vector<std::string>& names, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) path += '/';
    path += names[i];
  }
  return path;
}

// Opening some kinds of file fails outright (a socket); say what it is.
Error open_failure(const Project& project, const Target& target, std::string_view shown,
                   int error) {
  // Only ENXIO and EOPNOTSUPP hint at a special file, and with no found names there is nothing to
  // inspect; otherwise the original error stands.
  if ((error != ENXIO && error != EOPNOTSUPP) || target.found.empty()) {
    return reading_error(shown, error);
  }
  const auto& found = target.found;
  // For found {"run", "s"} this opens "run" and inspects "s" itself, without following a link.
  UniqueFd folder = open_beneath(project.fd(), joined(found, found.size() - 1), kLookupFolderFlags);
  struct stat st;
  if (!folder.valid() ||
      ::fstatat(folder.get(), found.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISREG(st.st_mode)) {
    return reading_error(shown, error);
  }
  return not_regular(shown, st.st_mode);
}

bool in_group(gid_t gid) {
  if (gid == ::getegid()) return true;
  // A first call with no buffer asks how many supplementary groups there are; the second fills
  // them in.
  int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  count = ::getgroups(count, groups.data());
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<size_t>(i)] == gid) return true;
  }
  return false;
}

// Whether the permission bits let us write the file. Writing goes through a
// rename, which asks only the folder; and root passes every check, so the
// bits are read here: root writes where anyone may, others where their class may.
bool may_write(const struct stat& st) {
  uid_t uid = ::geteuid();
  if (uid == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  // The owner is judged by the owner bits alone, even when group or others may write.
  if (st.st_uid == uid) return (st.st_mode & S_IWUSR) != 0;
  if (in_group(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

int write_all(int fd, const std::string& content) {
  for (size_t done = 0; done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    // Interrupted writes are retried and short writes continue where they stopped; the result is 0
    // or the errno.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// A new file in `folder`, with the default permissions (0666 less the umask)
// like any new file.
UniqueFd open_temp_in(int folder, std::string* name) {
  // The process id and a shared counter keep names apart; O_EXCL retries a clash up to 100 times,
  // and any other error returns at once.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = fmt::format(".quillomere-{}-{}.tmp", ::getpid(), counter++);
    UniqueFd fd(::openat(folder, name->c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.valid() || errno != EEXIST) return fd;
  }
  return {};
}

// Replaces `name` in `folder`: 0, or the errno of the failure.
int replace_in(int folder, const std::string& name, const std::string& content) {
  struct stat existing;
  // A link at the name is examined itself, not followed; it is not regular, so no mode is copied
  // and the rename replaces the link.
  bool had_file = ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!had_file && errno != ENOENT) return errno;
  bool had_regular = had_file && S_ISREG(existing.st_mode);
  if (had_file && S_ISDIR(existing.st_mode)) return EISDIR;
  if (had_regular && !may_write(existing)) return EACCES;

  std::string temp;
  UniqueFd fd = open_temp_in(folder, &temp);
  if (!fd.valid()) return errno;
  // Every early return below removes the temporary file; it is dismissed only once the rename has
  // used the name up.
  ScopeGuard remove_temp([&] { ::unlinkat(folder, temp.c_str(), 0); });
  // The replaced file keeps its permission bits, with setuid, setgid and sticky included.
  if (had_regular && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) return errno;
  if (int error = write_all(fd.get(), content)) return error;
  // The content is synced before the rename makes it visible under the name.
  if (::fsync(fd.get()) != 0) return errno;
  // A failing close is reported as well, not only failing writes.
  if (!fd.close_checked()) return errno;
  if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) return errno;
  remove_temp.dismiss();
  return 0;
}

// Creates each of `names` below `folder` in turn and opens the innermost;
// a folder made meanwhile by someone else is used as it is.
UniqueFd make_folders(UniqueFd folder, const std::vector<std::string>& names, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char* name = names[i].c_str();
    // An existing name is accepted, whoever made it; opening it with O_NOFOLLOW then fails for a
    // link or a file, so the walk cannot be led elsewhere.
    if (::mkdirat(folder.get(), name, 0777) != 0 && errno != EEXIST) return {};
    folder = UniqueFd(::openat(folder.get(), name, kLookupFolderFlags | O_NOFOLLOW));
    if (!folder.valid()) return {};
  }
  return folder;
}

}  // namespace

Result<UniqueFd> open_for_reading(const Project& project, const Target& target,
                                  std::string_view shown) {
  if (!target.exists()) return reading_error(shown, ENOENT);
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOCTTY keeps a terminal from becoming
  // the controlling one.
  UniqueFd fd =
      open_beneath(project.fd(), target.relative(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (!fd.valid()) return open_failure(project, target, shown, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return reading_error(shown, errno);
  // The check runs on the opened descriptor, so it describes the very file that will be read.
  if (!S_ISREG(st.st_mode)) return not_regular(shown, st.st_mode);
  return fd;
}

Result<std::string> read_text(int fd, std::string_view shown) {
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return reading_error(shown, errno);
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  // Validity is checked once the whole file is in, so a character split across two reads is not an
  // error.
  if (!utf8::is_valid(content)) {
    return Error(fmt::format("Error reading {}: stream did not contain valid UTF-8", shown));
  }
  return content;
}

Status write_file(const Project& project, const Target& target, std::string_view shown,
                  const std::string& content) {
  // The project folder itself cannot be written as a file.
  if (target.is_project()) return writing_error(shown, EISDIR);
  // The folder part that exists, the folders still to make, the file's name.
  const auto& found = target.found;
  const auto& missing = target.missing;
  // When the file exists its own name ends found, so one fewer folder is opened. For example, with
  // found {"src"} and missing {"a", "b.txt"}, "src" is opened, "a" is made and "b.txt" is written.
  size_t existing_folders = target.exists() ? found.size() - 1 : found.size();
  UniqueFd folder = open_beneath(project.fd(), joined(found, existing_folders), kLookupFolderFlags);
  if (!folder.valid()) return writing_error(shown, errno);
  if (missing.size() > 1) {
    folder = make_folders(std::move(folder), missing, missing.size() - 1);
    if (!folder.valid()) {
      return Error(fmt::format("Error creating directories: {}", system_error_text(errno)));
    }
  }
  const std::string& name = target.exists() ? found.back() : missing.back();
  if (int error = replace_in(folder.get(), name, content)) return writing_error(shown, error);
  return {};
}

// A final line without a newline still counts: "a\nb" is 2 lines, "a\n" is 1 and "" is 0.
size_t count_lines(std::string_view text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

}  // namespace tools
