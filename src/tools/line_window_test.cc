// The numbered window of read_file: what it keeps, where it cuts, and that it
// asks for no more of the file than the window needs.
#include "tools/line_window.h"

#include <gtest/gtest.h>

#include <string>

namespace tools {
namespace {

// Feeds `text` in pieces of `piece` bytes until the window needs no more;
// `used` receives how many bytes it took in all.
std::string window_of(const std::string& text, uint64_t first, std::optional<uint64_t> end,
                      WindowLimits limits, size_t piece = 3, size_t* used = nullptr) {
  LineWindow window(first, end, limits);
  size_t taken = 0;
  for (size_t at = 0; at < text.size() && !window.complete(); at += piece) {
    taken += window.feed(std::string_view(text).substr(at, piece));
  }
  if (used) *used = taken;
  auto out = window.finish();
  return out.ok() ? out.value() : "error: " + out.error().message();
}

TEST(LineWindowTest, NumbersCutsAndLimits) {
  const WindowLimits small{8, 60};
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    std::string text;
    uint64_t first;
    std::optional<uint64_t> end;
    std::string out;
  } cases[] = {
      {"one\ntwo\nthree", 0, std::nullopt, "   1: one\n   2: two\n   3: three"},
      {"one\ntwo\nthree\n", 1, 2, "   2: two"},
      {"a\r\nb\r\n", 0, std::nullopt, "   1: a\n   2: b"},
      {"a\r", 0, std::nullopt, "   1: a\r"},
      {"\n\n", 0, std::nullopt, "   1: \n   2: "},
      {"", 0, std::nullopt, ""},
      {"x\n", 5, std::nullopt, ""},
      {"x\n", 0, 0, ""},
      // Exactly at the limit, with and without a carriage return after it.
      {"12345678\n", 0, std::nullopt, "   1: 12345678"},
      {"12345678\r\n", 0, std::nullopt, "   1: 12345678"},
      {"123456789\nok", 0, std::nullopt, "   1: 12345678 [... line cut at 8 bytes]\n   2: ok"},
      {"ab" + euro + euro + euro, 0, std::nullopt,
       "   1: ab" + euro + euro + " [... line cut at 8 bytes]"},
      // The whole answer stops before the line that would not fit.
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n", 0, std::nullopt,
       "   1: 1\n   2: 2\n   3: 3\n   4: 4\n   5: 5\n   6: 6\n   7: 7\n[... output cut at 60 "
       "bytes; read on with start_line 8]"},
      {"ok\n\xFF\n", 0, std::nullopt, "error: stream did not contain valid UTF-8"},
      {"ok\n\xE2\x82", 0, std::nullopt, "error: stream did not contain valid UTF-8"},
      // Bytes after the window are not looked at.
      {"ok\n\xFF\n", 0, 1, "   1: ok"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {1, 2, 5, 64}) {
      EXPECT_EQ(window_of(c.text, c.first, c.end, small, piece), c.out)
          << c.text << " in pieces of " << piece;
    }
  }
}

TEST(LineWindowTest, TakesNoMoreThanTheWindowNeeds) {
  std::string text = "first\nsecond\n" + std::string(100000, 'x') + "\nlast\n";
  size_t used = 0;
  EXPECT_EQ(window_of(text, 1, 2, {}, 4096, &used), "   2: second");
  EXPECT_EQ(used, std::string("first\nsecond\n").size());

  // A huge line keeps only what is shown: the window ends once the line has.
  EXPECT_EQ(window_of(text, 2, 3, {}, 4096, &used),
            "   3: " + std::string(4096, 'x') + " [... line cut at 4096 bytes]");
  EXPECT_EQ(used, text.size() - std::string("last\n").size());
}

}  // namespace
}  // namespace tools
