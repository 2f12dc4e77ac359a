// The numbered lines read_file answers with, gathered while the file is read
// piece by piece. Lines before the window are only counted, reading stops as
// soon as the window is complete, a very long line is kept only up to a limit
// and cut with a marker, and the whole answer has a size limit too: the memory
// a read costs follows the window, never the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace tools {

struct WindowLimits {
  size_t line_bytes = 4096;           // of one line's text; the rest is cut
  size_t output_bytes = 1024 * 1024;  // of the whole answer, about
};

class LineWindow {
 public:
  // Lines `first` up to, not including, `end` (0-based; none: to the end of the file).
  LineWindow(uint64_t first, std::optional<uint64_t> end, WindowLimits limits = {});

  // Takes the next bytes of the file and returns how many of them it used: all
  // of them, or fewer once the window is complete, when no more are needed.
  size_t feed(std::string_view bytes);
  bool complete() const { return complete_; }

  // The numbered lines, once the file has ended or the window is complete; an
  // error when what was read is not valid UTF-8.
  Result<std::string> finish();

 private:
  bool in_window() const;
  void keep(std::string_view part);
  void end_line(bool had_newline);
  void emit(std::string text, bool cut);
  void check_utf8(std::string_view bytes);

  uint64_t first_;
  std::optional<uint64_t> end_;
  WindowLimits limits_;
  uint64_t line_ = 0;  // the 0-based number of the line being read
  bool line_started_ = false;
  std::string text_;       // the kept part of the line, if it is in the window
  bool text_cut_ = false;  // more of the line arrived than was kept
  std::string out_;
  bool complete_ = false;
  bool valid_ = true;
  std::string partial_char_;  // the start of a character the last piece ended inside
};

}  // namespace tools
