// Ownership of a file descriptor: it is closed when its owner goes, and
// closing never changes errno, so a failed call can be reported after the
// descriptors it touched are gone.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tools {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

  // Closes the descriptor. A failing close of a descriptor we only read from
  // or looked up through tells nothing; writers call close_checked instead.
  void reset() {
    if (fd_ < 0) return;
    int saved = errno;
    ::close(std::exchange(fd_, -1));
    errno = saved;
  }

  // Closes the descriptor and reports whether the kernel accepted the close
  // (a deferred write error shows up here); errno says why not.
  bool close_checked() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_ = -1;
};

}  // namespace tools
