#include "tools/project.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cerrno>
#include <deque>

#include "tools/beneath.h"
#include "tools/mod.h"
#include "tools/path_parts.h"

namespace tools {
namespace {

struct Step {
  std::string name;
  bool from_link;  // part of a link's target, which must exist
};

// One resolution. The walk stands in an open folder: inside the project it is
// the project folder or one below it, reached by names (`names_`); outside
// (after ".." above the project, an absolute path or an absolute link) it is
// any folder, until it arrives at one that is the project folder again.
class Resolution {
 public:
  Resolution(const Project& project, std::string_view text) : project_(project), text_(text) {}

  Result<Target> run() {
    if (!text_.empty() && text_.front() == '/') {
      if (int error = go_to_filesystem_root()) return failure(error);
    }
    queue(text_, false);
    while (!pending_.empty()) {
      Step step = std::move(pending_.front());
      pending_.pop_front();
      if (int error = take(step)) return failure(error);
    }
    if (!inside_) return Error(outside_text(text_));
    return Target{std::move(names_), std::move(missing_)};
  }

 private:
  int current() const {
    if (!entered_.empty()) return entered_.back().get();
    return inside_ ? project_.fd() : outside_base_.get();
  }

  void queue(std::string_view path, bool from_link) {
    auto parts = path_components(path);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
      pending_.push_front({std::move(*it), from_link});
    }
  }

  int take(const Step& step) {
    if (at_file_) return ENOTDIR;
    if (step.name == "..") return climb();
    if (!missing_.empty()) {
      if (step.from_link) return ENOENT;
      missing_.push_back(step.name);
      return 0;
    }
    return descend(step);
  }

  // ".." takes back a name that does not exist without looking; otherwise it
  // goes to the folder above, which may be outside the project.
  int climb() {
    if (!missing_.empty()) {
      missing_.pop_back();
      return 0;
    }
    if (!entered_.empty()) {
      entered_.pop_back();
      if (inside_) names_.pop_back();
      return 0;
    }
    UniqueFd parent(::openat(current(), "..", kLookupFolderFlags));
    if (!parent.valid()) return errno;
    return stand_outside(std::move(parent));
  }

  int descend(const Step& step) {
    const std::string& name = step.name;
    UniqueFd folder(::openat(current(), name.c_str(), kLookupFolderFlags | O_NOFOLLOW));
    if (folder.valid()) return enter(std::move(folder), name);
    int error = errno;
    struct stat st;
    if (::fstatat(current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || step.from_link) return errno;
      missing_.push_back(name);
      return 0;
    }
    if (S_ISLNK(st.st_mode)) return follow_link(name);
    if (S_ISDIR(st.st_mode)) return error;  // a folder that cannot be opened
    at_file_ = true;
    if (inside_) names_.push_back(name);
    return 0;
  }

  int enter(UniqueFd folder, const std::string& name) {
    if (inside_) {
      entered_.push_back(std::move(folder));
      names_.push_back(name);
      return 0;
    }
    struct stat st;
    if (::fstat(folder.get(), &st) != 0) return errno;
    if (project_.is_project_folder(st)) return arrive_in_project();
    entered_.push_back(std::move(folder));
    return 0;
  }

  int follow_link(const std::string& name) {
    if (++links_ > kMaxLinksFollowed) return ELOOP;
    std::string target;
    if (int error = read_link_at(current(), name, &target)) return error;
    if (target.empty()) return ENOENT;
    queue(target, true);
    return target.front() == '/' ? go_to_filesystem_root() : 0;
  }

  int go_to_filesystem_root() {
    UniqueFd root(::open("/", kLookupFolderFlags));
    if (!root.valid()) return errno;
    return stand_outside(std::move(root));
  }

  int stand_outside(UniqueFd folder) {
    struct stat st;
    if (::fstat(folder.get(), &st) != 0) return errno;
    if (project_.is_project_folder(st)) return arrive_in_project();
    inside_ = false;
    entered_.clear();
    names_.clear();
    outside_base_ = std::move(folder);
    return 0;
  }

  int arrive_in_project() {
    inside_ = true;
    entered_.clear();
    names_.clear();
    outside_base_.reset();
    return 0;
  }

  // Whatever goes wrong outside the project, the path was outside it.
  Error failure(int error) const {
    if (!inside_) return Error(outside_text(text_));
    return Error(system_error_text(error));
  }

  const Project& project_;
  std::string_view text_;
  std::deque<Step> pending_;
  bool inside_ = true;
  UniqueFd outside_base_;             // the folder the walk stands on while outside
  std::vector<UniqueFd> entered_;     // folders entered below the project or that base
  std::vector<std::string> names_;    // inside: the names of `entered_`, then a file's
  std::vector<std::string> missing_;  // names that do not exist, after `names_`
  bool at_file_ = false;              // the last name found is not a folder
  int links_ = 0;
};

}  // namespace

std::string Target::relative() const {
  std::string out;
  for (const auto* names : {&found, &missing}) {
    for (const auto& name : *names) {
      if (!out.empty()) out += '/';
      out += name;
    }
  }
  return out;
}

Project::Project(const std::filesystem::path& dir)
    : dir_(dir), fd_(::open(dir.c_str(), kLookupFolderFlags)) {
  struct stat st;
  if (!fd_.valid() || ::fstat(fd_.get(), &st) != 0) {
    open_error_ = errno;
    fd_.reset();
    return;
  }
  dev_ = st.st_dev;
  ino_ = st.st_ino;
}

bool Project::is_project_folder(const struct stat& st) const {
  return fd_.valid() && st.st_dev == dev_ && st.st_ino == ino_;
}

Result<Target> Project::resolve(std::string_view text) const {
  if (text.find('\0') != std::string_view::npos) {
    return Error("Path contains a NUL character, which no file name can hold");
  }
  if (!fd_.valid()) return Error(system_error_text(open_error_));
  return Resolution(*this, text).run();
}

std::string outside_text(std::string_view text) {
  return fmt::format("Path {} is outside project directory", text);
}

}  // namespace tools
