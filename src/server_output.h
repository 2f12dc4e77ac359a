// What the local server prints, its standard output and error as one stream.
// A thread of ours reads it from a pipe as fast as it comes, so the server
// never waits on a full pipe, writes it to the log file when there is one, and
// keeps its end in memory: the last lines tell why a start failed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error.h"
#include "server_log.h"

namespace server {

// How much of the output's end is kept in memory.
inline constexpr size_t kKeptOutputBytes = 64 << 10;
// How much of one line is shown.
inline constexpr size_t kShownLineBytes = 400;

class ServerOutput {
 public:
  // The pipe and the thread that drains it into `log` (when there is one).
  static Result<std::unique_ptr<ServerOutput>> start(std::optional<RotatingLog> log);
  // Reads what is there to be read, then ends the thread.
  ~ServerOutput();
  ServerOutput(const ServerOutput&) = delete;
  ServerOutput& operator=(const ServerOutput&) = delete;

  // The pipe's end to become the server's standard output and error.
  int server_end() const { return server_end_; }
  // Called once the server holds its end: ours goes, so the pipe closes when
  // the server ends.
  void server_started();
  // Waits until the server's end has closed and everything is read; false
  // when the time-out came first (something of the server's still holds it).
  bool wait_for_end(std::chrono::milliseconds timeout);

  // The file the output goes to, while it can be written.
  std::optional<std::filesystem::path> log_file() const;
  // The last `count` lines that hold anything, oldest first, each made
  // harmless for a terminal and cut to kShownLineBytes.
  std::vector<std::string> last_lines(size_t count) const;

 private:
  ServerOutput(int read_end, int server_end, int wake_read, int wake_write,
               std::optional<RotatingLog> log);
  void drain();
  // Reads until the pipe is empty, or `budget` bytes have come; false once
  // it has closed.
  bool read_some(size_t budget);
  void keep(std::string_view bytes);

  int read_end_;
  int server_end_;
  int wake_read_;  // a byte here tells the thread to finish
  int wake_write_;
  std::optional<RotatingLog> log_;  // the thread's alone

  mutable std::mutex mutex_;
  std::condition_variable finished_changed_;
  bool finished_ = false;  // the thread has read all it will
  std::optional<std::filesystem::path> log_file_;
  std::string kept_;       // the end of the output
  bool kept_cut_ = false;  // its first line may be the end of a longer one
  std::thread thread_;
};

}  // namespace server
