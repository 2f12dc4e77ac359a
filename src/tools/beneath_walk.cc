// The confined lookup done by hand: every folder is opened relative to the one
// before it with O_NOFOLLOW, so nothing renamed or swapped meanwhile can take
// the walk elsewhere; a symbolic link is read and its target walked in turn,
// under the same rule, from the folder that holds the link.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <vector>

#include "tools/beneath.h"
#include "tools/path_parts.h"

namespace tools {
namespace {

class Walk {
 public:
  Walk(int folder, const std::string& relative) : folder_(folder) {
    for (auto& part : path_components(relative)) pending_.push_back(std::move(part));
  }

  UniqueFd open(int flags, mode_t mode) {
    while (!pending_.empty()) {
      std::string name = std::move(pending_.front());
      pending_.pop_front();
      if (name == "..") {
        if (!climb()) return {};
      } else if (pending_.empty()) {
        UniqueFd fd = open_last(name, flags, mode);
        if (fd.valid() || (flags & O_NOFOLLOW) || !followed_link(name)) return fd;
      } else if (!enter(name)) {
        return {};
      }
    }
    return UniqueFd(::openat(current(), ".", flags | O_CLOEXEC, mode));
  }

 private:
  int current() const { return entered_.empty() ? folder_ : entered_.back().get(); }

  bool climb() {
    if (entered_.empty()) return fail(EXDEV);
    entered_.pop_back();
    return true;
  }

  bool enter(const std::string& name) {
    UniqueFd next(::openat(current(), name.c_str(), kLookupFolderFlags | O_NOFOLLOW));
    if (!next.valid()) return followed_link(name);
    entered_.push_back(std::move(next));
    return true;
  }

  // The last component never follows a link by itself: a link there is walked
  // like any other, unless the caller asked not to follow it.
  UniqueFd open_last(const std::string& name, int flags, mode_t mode) {
    UniqueFd fd(::openat(current(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid() || (flags & O_NOFOLLOW)) return fd;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return {};
    if (!S_ISLNK(st.st_mode)) return fd;  // O_PATH opens a link itself
    errno = ELOOP;
    return {};
  }

  // After `name` could not be opened: when it is a symbolic link, puts its
  // target's components in its place and returns true; otherwise keeps errno.
  // Opening a link with O_NOFOLLOW fails with ELOOP (ENOTDIR when a folder was
  // asked for); any other failure is not about a link.
  bool followed_link(const std::string& name) {
    int error = errno;
    if (error != ELOOP && error != ENOTDIR && error != EMLINK) return false;
    std::string target;
    if (read_link_at(current(), name, &target) != 0) return fail(error);
    if (++links_ > kMaxLinksFollowed) return fail(ELOOP);
    if (target.empty()) return fail(ENOENT);
    if (target.front() == '/') return fail(EXDEV);
    auto parts = path_components(target);
    pending_.insert(pending_.begin(), parts.begin(), parts.end());
    return true;
  }

  static bool fail(int error) {
    errno = error;
    return false;
  }

  int folder_;
  std::vector<UniqueFd> entered_;  // folders entered below `folder_`, innermost last
  std::deque<std::string> pending_;
  int links_ = 0;
};

}  // namespace

UniqueFd walk_beneath(int folder, const std::string& relative, int flags, mode_t mode) {
  if (relative.find('\0') != std::string::npos) {
    errno = EINVAL;
    return {};
  }
  if (!relative.empty() && relative.front() == '/') {
    errno = EXDEV;
    return {};
  }
  return Walk(folder, relative).open(flags, mode);
}

}  // namespace tools
