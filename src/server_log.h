// Where the local server's own words are kept: a log file in the per-user
// state folder (~/.quillomere/logs), private to the user, begun afresh at each
// launch and bounded in size however long the server runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "error.h"

namespace server {

// When the log reaches this size it is set aside as "<name>.1" (replacing an
// older one) and a fresh file is begun, so the two never hold more than twice
// this together and always the newest output.
inline constexpr uint64_t kLogFileCap = uint64_t{2} << 20;

// The log file for a server on `port`: "llama-server.log" for the default
// port, "llama-server-{port}.log" for any other, so that servers of programs
// running side by side keep to their own. Makes the folder, private to the
// user, when it is missing; fails when there is no HOME or it cannot be made.
Result<std::filesystem::path> log_file_for(uint16_t port);

// A log file that never grows past its cap by turning into "<name>.1".
class RotatingLog {
 public:
  // Begins the file afresh (and removes an older "<name>.1"); the file is a
  // regular file readable by the user alone.
  static Result<RotatingLog> open(std::filesystem::path path, uint64_t cap = kLogFileCap);
  ~RotatingLog();
  RotatingLog(RotatingLog&& other) noexcept;
  RotatingLog& operator=(RotatingLog&&) = delete;
  RotatingLog(const RotatingLog&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Appends the bytes, turning the file over first when they would pass the cap.
  Status write(std::string_view bytes);

 private:
  RotatingLog(std::filesystem::path path, uint64_t cap, int fd);
  Status turn_over();

  std::filesystem::path path_;
  uint64_t cap_;
  int fd_;
  uint64_t size_ = 0;
};

}  // namespace server
