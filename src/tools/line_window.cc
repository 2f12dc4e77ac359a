/*
 * Implements LineWindow. feed splits each piece at newlines, and keep stores the part of the
 * current line that lies in the window. end_line drops a line-ending carriage return and passes
 * the line to emit, which numbers it and marks the window complete once the answer would pass its
 * size limit. Only the bytes feed actually used are checked as UTF-8, and a character split across
 * pieces waits in partial_char_. finish must come last: it closes a final line that has no newline
 * and reports invalid or unfinished UTF-8.
 */
#include "tools/line_window.h"

#include <fmt/format.h>

#include "utf8.h"

namespace tools {
namespace {

// The byte length of a character from its lead byte, used for the piece held in partial_char_. For
// example, 0xE2, the euro sign's first byte, gives 3; any lead below 0xE0 is taken as 2.
size_t char_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

}  // namespace

// An end at or before first is an empty window, complete before any byte arrives: (0, 0) emits
// nothing.
LineWindow::LineWindow(uint64_t first, std::optional<uint64_t> end, WindowLimits limits)
    : first_(first), end_(end), limits_(limits), complete_(end && *end <= first) {}

bool LineWindow::in_window() const {
  return line_ >= first_ && (!end_ || line_ < *end_);
}

size_t LineWindow::feed(std::string_view bytes) {
  size_t used = 0;
  while (used < bytes.size() && !complete_) {
    size_t newline = bytes.find('\n', used);
    size_t stop = newline == std::string_view::npos ? bytes.size() : newline;
    keep(bytes.substr(used, stop - used));
    if (newline == std::string_view::npos) {
      used = bytes.size();
    } else {
      used = newline + 1;
      end_line(true);
    }
  }
  // Bytes past `used` lie beyond the window, so invalid UTF-8 there is never reported.
  check_utf8(bytes.substr(0, used));
  return used;
}

void LineWindow::keep(std::string_view part) {
  line_started_ = true;
  if (!in_window()) return;
  // One byte more than the limit shows whether the line is longer, and keeps
  // a "\r" that may yet turn out to end the line.
  size_t room = limits_.line_bytes + 1 - text_.size();
  text_.append(part.substr(0, room));
  if (part.size() > room) text_cut_ = true;
}

void LineWindow::end_line(bool had_newline) {
  if (in_window()) {
    // With line_bytes 8, "12345678\r\n" keeps 9 bytes and loses the \r here, leaving 8 bytes,
    // which is not cut. A line that was cut keeps its \r as ordinary text.
    if (had_newline && !text_cut_ && !text_.empty() && text_.back() == '\r') text_.pop_back();
    emit(std::move(text_), text_cut_ || text_.size() > limits_.line_bytes);
  }
  ++line_;
  text_.clear();
  text_cut_ = false;
  line_started_ = false;
  if (end_ && line_ >= *end_) complete_ = true;
}

void LineWindow::emit(std::string text, bool cut) {
  if (cut) {
    text.resize(utf8::cut_at_bytes(text, limits_.line_bytes).size());
    text += fmt::format(" [... line cut at {} bytes]", limits_.line_bytes);
  }
  std::string entry = fmt::format("{}{:>4}: {}", out_.empty() ? "" : "\n", line_ + 1, text);
  // The limit is checked only for numbered entries; the closing note itself may go past it.
  if (out_.size() + entry.size() > limits_.output_bytes) {
    out_ += fmt::format("{}[... output cut at {} bytes; read on with start_line {}]",
                        out_.empty() ? "" : "\n", limits_.output_bytes, line_ + 1);
    complete_ = true;
    return;
  }
  out_ += entry;
}

void LineWindow::check_utf8(std::string_view bytes) {
  if (!valid_) return;
  if (!partial_char_.empty()) {
    size_t length = char_length(static_cast<unsigned char>(partial_char_[0]));
    size_t take = std::min(length - partial_char_.size(), bytes.size());
    partial_char_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (partial_char_.size() < length) return;
    valid_ = utf8::is_valid(partial_char_);
    partial_char_.clear();
  }
  size_t tail = utf8::incomplete_tail(bytes);
  valid_ = valid_ && utf8::is_valid(bytes.substr(0, bytes.size() - tail));
  partial_char_.assign(bytes.substr(bytes.size() - tail));
}

Result<std::string> LineWindow::finish() {
  // A last line without "\n" still counts.
  if (!complete_ && line_started_) end_line(false);
  if (!valid_ || !partial_char_.empty()) {
    return Error("stream did not contain valid UTF-8");
  }
  return std::move(out_);
}

}  // namespace tools
