// What a shell command printed on one stream, kept within a fixed amount of
// memory: the first and the last few MiB, while every byte and line is still
// counted. Ordinary output fits whole; a command that prints without end
// cannot exhaust the program's memory before its time limit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tools::bash {

class OutputCapture {
 public:
  explicit OutputCapture(size_t keep_each_end = 4 << 20) : keep_(keep_each_end) {}

  void append(std::string_view bytes);

  bool complete() const { return total_ <= 2 * keep_; }
  // The whole output (only when complete).
  std::string whole() const { return head_ + tail(); }
  const std::string& head() const { return head_; }
  std::string tail() const;
  // Lines as a line iterator counts them: a final newline does not add one.
  size_t line_count() const { return newlines_ + (total_ > 0 && last_ != '\n' ? 1 : 0); }
  bool empty() const { return total_ == 0; }
  bool ends_with_newline() const { return total_ > 0 && last_ == '\n'; }

 private:
  size_t keep_;
  std::string head_;
  std::string ring_;  // the last bytes, starting at ring_start_
  size_t ring_start_ = 0;
  size_t total_ = 0;
  size_t newlines_ = 0;
  char last_ = 0;
};

// The tool's text for the two streams: standard output, then (when there is
// any) standard error after a line feed; more than 50 lines keep the first and
// last 10 around a note; nothing at all becomes "(no output)".
std::string combine_output(const OutputCapture& out, const OutputCapture& err);

}  // namespace tools::bash
