/*
 * Formats sizes and durations for limit messages, each in the largest unit that divides the value
 * exactly, and cuts server text down to its first line for error messages.
 */
#include "llm/limits.h"

#include <fmt/format.h>

#include "utf8.h"

namespace llm {

std::string size_text(uint64_t bytes) {
  // Only exact multiples take a larger unit: 1536 bytes is not a whole number of KiB, so it stays
  // "1536 bytes".
  if (bytes >= 1024 * kMiB && bytes % (1024 * kMiB) == 0) {
    return fmt::format("{} GiB", bytes / (1024 * kMiB));
  }
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
  return fmt::format("{} bytes", bytes);
}

std::string duration_text(std::chrono::milliseconds duration) {
  auto ms = duration.count();
  auto plural = [](auto n, const char* unit) {
    return fmt::format("{} {}{}", n, unit, n == 1 ? "" : "s");
  };
  if (ms >= 60000 && ms % 60000 == 0) return plural(ms / 60000, "minute");
  if (ms >= 1000 && ms % 1000 == 0) return plural(ms / 1000, "second");
  return fmt::format("{} ms", ms);
}

std::string error_excerpt(std::string_view text, size_t max_bytes) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Anything past the first line, apart from what trim_end drops from the end, marks the excerpt
  // as cut.
  bool cut = line.size() < utf8::trim_end(text).size();
  if (line.size() > max_bytes) {
    line = utf8::cut_at_bytes(line, max_bytes);
    cut = true;
  }
  std::string out(line);
  if (cut) out += " ...(truncated)";
  return out;
}

}  // namespace llm
