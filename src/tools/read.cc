/*
 * Serves read_file by resolving the path argument inside the project and opening it, then reading
 * the file in 64 KiB chunks into a LineWindow until the window reports it is complete, so reading
 * can stop before the end of the file. finish turns what the window kept into the answer. Every
 * failure becomes a failed result naming the path as the model sent it.
 */
#include "tools/read.h"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "tools/files.h"
#include "tools/line_window.h"

namespace tools::read {
namespace {

// A line number counts only as a non-negative JSON integer.
std::optional<uint64_t> line_number(const nlohmann::json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(name);
  if (it == args.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  // A negative integer, a float such as 2.0, or a string such as "2" yields nullopt, so the
  // argument counts as absent rather than as an error.
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return it->get<uint64_t>();
  return std::nullopt;
}

// Reads until the window has what it needs or the file ends.
Status fill(int fd, LineWindow& window) {
  char buf[65536];
  while (!window.complete()) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // An interrupted read is retried, not reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(system_error_text(errno));
    if (n == 0) break;
    window.feed(std::string_view(buf, static_cast<size_t>(n)));
  }
  return {};
}

}  // namespace

ToolResult execute(const nlohmann::json& args, const Project& project) {
  auto path = string_arg(args, "path");
  if (!path) return missing_parameter("path");
  auto target = project.resolve(*path);
  if (!target.ok()) return failed("Error: " + target.error().message());
  auto file = open_for_reading(project, target.value(), *path);
  if (!file.ok()) return failed(file.error().message());

  auto start_line = line_number(args, "start_line");
  // start_line is 1-based and 0 is taken as 1. So start_line 3 gives first 2, start_line 0 gives
  // first 0, and an absent start_line starts at the first line.
  uint64_t first = start_line ? std::max<uint64_t>(*start_line, 1) - 1 : 0;
  LineWindow window(first, line_number(args, "end_line"));
  Status read = fill(file.value().get(), window);
  if (!read.ok()) return failed(fmt::format("Error reading {}: {}", *path, read.error().message()));
  auto text = window.finish();
  if (!text.ok()) return failed(fmt::format("Error reading {}: {}", *path, text.error().message()));
  return ok(std::move(text).value());
}

}  // namespace tools::read
