#include "tools/output_capture.h"

#include <fmt/format.h>

#include <algorithm>

#include "text.h"
#include "utf8.h"

namespace tools::bash {

void OutputCapture::append(std::string_view bytes) {
  if (bytes.empty()) return;
  total_ += bytes.size();
  newlines_ += std::count(bytes.begin(), bytes.end(), '\n');
  last_ = bytes.back();
  size_t to_head = std::min(bytes.size(), keep_ - std::min(keep_, head_.size()));
  head_.append(bytes.substr(0, to_head));
  bytes.remove_prefix(to_head);
  if (bytes.size() >= keep_) {  // the new bytes replace the whole tail
    ring_.assign(bytes.substr(bytes.size() - keep_));
    ring_start_ = 0;
    return;
  }
  while (!bytes.empty()) {
    if (ring_.size() < keep_) {  // still filling: oldest byte at 0
      size_t n = std::min(bytes.size(), keep_ - ring_.size());
      ring_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      continue;
    }
    size_t n = std::min(bytes.size(), keep_ - ring_start_);
    ring_.replace(ring_start_, n, bytes.substr(0, n));
    ring_start_ = (ring_start_ + n) % keep_;
    bytes.remove_prefix(n);
  }
}

std::string OutputCapture::tail() const {
  return ring_.substr(ring_start_) + ring_.substr(0, ring_start_);
}

namespace {

constexpr size_t kMaxLines = 50;
constexpr size_t kKeepLines = 10;

std::string first_lines(std::string_view text, size_t n) {
  auto lines = split_lines(text);
  lines.resize(std::min(lines.size(), n));
  return join(lines, "\n");
}

std::string last_lines(std::string_view text, size_t n) {
  auto lines = split_lines(text);
  return join({lines.end() - std::min(lines.size(), n), lines.end()}, "\n");
}

}  // namespace

std::string combine_output(const OutputCapture& out, const OutputCapture& err) {
  std::string combined;
  if (out.complete() && err.complete()) {
    combined = utf8::lossy(out.whole());
    if (!err.empty()) {
      if (!combined.empty()) combined += "\n";
      combined += utf8::lossy(err.whole());
    }
    combined = cut_middle_lines(combined, kMaxLines, kKeepLines, kKeepLines);
  } else {
    // Too much to keep: the first lines come from the start of standard
    // output (or of standard error when there is none), the last from the end
    // of standard error (or of standard output), and the count is exact.
    const OutputCapture& first = out.empty() ? err : out;
    const OutputCapture& last = err.empty() ? out : err;
    size_t lines = out.line_count() + err.line_count();
    if (!out.empty() && !err.empty() && out.ends_with_newline()) ++lines;
    combined = first_lines(utf8::lossy(first.head()), kKeepLines) +
               fmt::format("\n...({} lines omitted)\n",
                           lines > 2 * kKeepLines ? lines - 2 * kKeepLines : 0) +
               last_lines(utf8::lossy(last.tail()), kKeepLines);
  }
  return combined.empty() ? "(no output)" : combined;
}

}  // namespace tools::bash
