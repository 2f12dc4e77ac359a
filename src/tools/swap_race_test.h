// For tests: a thread that swaps a folder and a symbolic link, atomically and
// over and over, while a test tries to use the folder.
#pragma once

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

namespace tools {

class Swapper {
 public:
  Swapper(const std::filesystem::path& a, const std::filesystem::path& b)
      : a_(a.string()), b_(b.string()), thread_([this] { run(); }) {}
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  int swaps() const { return swaps_; }
  int error() const { return error_; }  // errno of a failed swap, which ends the swapping

 private:
  void run() {
    while (!stop_) {
      if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) != 0) {
        error_ = errno;
        return;
      }
      ++swaps_;
    }
  }

  std::string a_, b_;
  std::atomic<bool> stop_{false};
  std::atomic<int> error_{0};
  std::atomic<int> swaps_{0};
  std::thread thread_;
};

}  // namespace tools
