/*
 * Keeps llama-server's output in a per-port log file under the user's state folder, bounded by
 * rotation. log_file_for makes the folders private and names the file. RotatingLog::open truncates
 * it and removes the older "<name>.1", and write appends while counting size_, calling turn_over
 * to rename the file to "<name>.1" and begin a new one when the next bytes would pass the cap.
 */
#include "server_log.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "config.h"
#include "private_files.h"

namespace fs = std::filesystem;

namespace server {
namespace {

using private_files::Opening;
using private_files::path_error;

fs::path set_aside_name(const fs::path& path) {
  return fs::path(path.string() + ".1");
}

}  // namespace

Result<fs::path> log_file_for(uint16_t port) {
  fs::path state = TRY(config::quillomere_home());
  fs::path folder = state / "logs";
  TRY(private_files::make_folder(state));
  TRY(private_files::make_folder(folder));
  ::chmod(folder.c_str(), private_files::kFolderMode);  // one made by hand is ours to close too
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
  int fd = TRY(private_files::open_file(path, Opening::Truncate));
  ::unlink(set_aside_name(path).c_str());  // what an earlier launch set aside
  return RotatingLog(std::move(path), cap, fd);
}

Status RotatingLog::turn_over() {
  ::close(fd_);
  // If the rename or the reopening fails, fd_ stays -1 and each later write reports the file as
  // closed.
  fd_ = -1;
  size_ = 0;
  if (::rename(path_.c_str(), set_aside_name(path_).c_str()) != 0) {
    return path_error("Cannot set aside", path_);
  }
  fd_ = TRY(private_files::open_file(path_, Opening::Truncate));
  return {};
}

Status RotatingLog::write(std::string_view bytes) {
  if (fd_ < 0) return Error(fmt::format("Cannot write {}: it is closed", path_.string()));
  // With cap 1000, size_ 990 and "abc\ndefghij\n" (12 bytes), the first 10 bytes last end a line
  // after "abc\n", which goes here; "defghij\n" begins the next file. With no newline in that
  // span, everything goes to the next file.
  if (size_ > 0 && bytes.size() > cap_ - size_) {
    // The lines that still fit end this file; the rest begins the next.
    size_t end = bytes.substr(0, cap_ - size_).rfind('\n');
    if (end != std::string_view::npos) {
      TRY(private_files::write_all(fd_, bytes.substr(0, end + 1), path_));
      bytes.remove_prefix(end + 1);
    }
    TRY(turn_over());
  }
  if (bytes.size() > cap_) bytes.remove_prefix(bytes.size() - cap_);  // only the newest fits
  TRY(private_files::write_all(fd_, bytes, path_));
  size_ += bytes.size();
  return {};
}

}  // namespace server
