/*
 * Drains the server's combined output from a nonblocking pipe on a background thread, writes each
 * chunk to the rotating log while that works, and keeps a bounded tail in memory for last_lines.
 * start makes the output pipe and a wake pipe, then the thread; the server gets server_end, and
 * server_started drops our copy so the pipe reaches end-of-file once the server side closes it. A
 * byte on the wake pipe, written only by the destructor, makes drain read one last bounded amount
 * and stop. The mutex guards finished_, log_file_ and the kept tail, which other threads read.
 */
#include "server_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.h"
#include "text.h"
#include "tui/screen_text.h"
#include "utf8.h"

namespace server {
namespace {

// Size of each read() into the buffer; read_some reuses one buffer of this size for every read.
constexpr size_t kReadBytes = 64 << 10;
// Read in one go before the thread looks whether it should finish.
constexpr size_t kReadBudget = 1 << 20;
// Read at most when finishing: a process of the server's that still writes
// cannot hold us up.
constexpr size_t kFinishBudget = 4 << 20;

// Setting -1 makes a second call a no-op, so the destructor can close fds already closed by
// server_started.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f'; });
}

// What a line shows last: a line redrawn with carriage returns (progress
// figures) ends in its final form.
std::string_view final_form(std::string_view line) {
  // Each pass drops the blank text after the last carriage return, e.g. "10%\r50%\r\r" loses two
  // empty tails and then returns "50%".
  while (!line.empty()) {
    size_t cr = line.rfind('\r');
    if (cr == std::string_view::npos) return line;
    if (!is_blank(line.substr(cr + 1))) return line.substr(cr + 1);
    line = line.substr(0, cr);
  }
  // Reached when every segment was blank; the empty view is blank too, so last_lines skips it.
  return line;
}

std::string shown_form(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  // The ellipsis is added after tui::harmless, so it marks the cut without being escaped itself.
  std::string_view kept = utf8::cut_at_bytes(line, kShownLineBytes);
  std::string out = tui::harmless(kept);
  if (kept.size() < line.size()) out += "…";
  return out;
}

}  // namespace

Result<std::unique_ptr<ServerOutput>> ServerOutput::start(std::optional<RotatingLog> log) {
  int pipe_fds[2];
  int wake[2];
  if (!platform::make_cloexec_pipe(pipe_fds)) return Error(std::strerror(errno));
  if (!platform::make_cloexec_pipe(wake)) {
    // errno is read before the closes below, which may change it.
    Error error(std::strerror(errno));
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return error;
  }
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  std::unique_ptr<ServerOutput> output(
      new ServerOutput(pipe_fds[0], pipe_fds[1], wake[0], wake[1], std::move(log)));
  try {
    // If the thread cannot be made, output is destroyed here with thread_ not joinable, so the
    // destructor only closes the four fds.
    output->thread_ = std::thread([raw = output.get()] { raw->drain(); });
  } catch (const std::exception& e) {
    return Error(e.what());
  }
  return output;
}

ServerOutput::ServerOutput(int read_end, int server_end, int wake_read, int wake_write,
                           std::optional<RotatingLog> log)
    : read_end_(read_end),
      server_end_(server_end),
      wake_read_(wake_read),
      wake_write_(wake_write),
      log_(std::move(log)) {
  if (log_) log_file_ = log_->path();
}

ServerOutput::~ServerOutput() {
  if (thread_.joinable()) {
    char finish = 1;
    // The byte is retried only on EINTR; join then waits for drain to finish its last read.
    while (::write(wake_write_, &finish, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  close_fd(read_end_);
  close_fd(server_end_);
  close_fd(wake_read_);
  close_fd(wake_write_);
}

void ServerOutput::server_started() {
  close_fd(server_end_);
}

bool ServerOutput::wait_for_end(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate covers a drain that finished before this call and spurious wake-ups.
  return finished_changed_.wait_for(lock, timeout, [this] { return finished_; });
}

std::optional<std::filesystem::path> ServerOutput::log_file() const {
  std::lock_guard lock(mutex_);
  return log_file_;
}

void ServerOutput::drain() {
  try {
    for (;;) {
      pollfd fds[2] = {{read_end_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
      // No timeout: the thread sleeps until output arrives or the wake byte does.
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // The wake pipe is checked before the output, so finishing wins when both are ready.
      if (fds[1].revents != 0) {
        read_some(kFinishBudget);
        break;
      }
      // read_some returns false on end-of-file or a read error, which ends the thread.
      if ((fds[0].revents & POLLNVAL) || (fds[0].revents != 0 && !read_some(kReadBudget))) break;
    }
  } catch (...) {
    // Out of memory: the output is left unread from here on.
  }
  // Reached however the loop ended, including after an exception, so wait_for_end is always
  // released.
  std::lock_guard lock(mutex_);
  finished_ = true;
  finished_changed_.notify_all();
}

bool ServerOutput::read_some(size_t budget) {
  std::string buffer(kReadBytes, '\0');
  // With the 1 MiB budget and 64 KiB reads, at most 16 full reads happen before drain polls again
  // and can see the wake byte.
  for (size_t read = 0; read < budget;) {
    ssize_t n = ::read(read_end_, buffer.data(), buffer.size());
    if (n > 0) {
      keep(std::string_view(buffer.data(), static_cast<size_t>(n)));
      read += static_cast<size_t>(n);
    } else if (n == 0) {
      return false;
    } else if (errno != EINTR) {
      // EAGAIN means the pipe is empty for now, so drain keeps polling; any other error ends
      // reading.
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }
  return true;
}

void ServerOutput::keep(std::string_view bytes) {
  // The log is written outside the lock because only this thread touches log_.
  bool log_failed = log_ && !log_->write(bytes).ok();
  if (log_failed) log_.reset();  // the server goes on; its output is only kept here
  std::lock_guard lock(mutex_);
  if (log_failed) log_file_.reset();
  kept_.append(bytes);
  // Trimming waits until the tail passes twice the limit, so erase runs rarely: at 131073 bytes
  // the first 65537 go and 65536 stay.
  if (kept_.size() > 2 * kKeptOutputBytes) {
    kept_.erase(0, kept_.size() - kKeptOutputBytes);
    kept_cut_ = true;
  }
}

std::vector<std::string> ServerOutput::last_lines(size_t count) const {
  std::string text;
  bool cut;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock so splitting and formatting do not hold it.
    text = kept_;
    cut = kept_cut_;
  }
  std::vector<std::string_view> lines = split_lines(text);
  // After a trim the first line may be the end of a longer one, so it is dropped.
  if (cut && !lines.empty()) lines.erase(lines.begin());
  std::vector<std::string> shown;
  // Walks from the newest line; blank lines do not count toward count.
  for (auto line = lines.rbegin(); line != lines.rend() && shown.size() < count; ++line) {
    std::string_view final_line = final_form(*line);
    if (!is_blank(final_line)) shown.push_back(shown_form(final_line));
  }
  // Collected newest first, reversed to oldest first.
  std::reverse(shown.begin(), shown.end());
  return shown;
}

}  // namespace server
