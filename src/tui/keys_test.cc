#include "tui/keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace tui {
namespace {

using Code = Key::Code;

Key plain(Code c) {
  return {c, {}, false, false};
}
Key alt(Code c) {
  return {c, {}, false, true};
}
Key control(Code c) {
  return {c, {}, true, false};
}
Key ch(std::string text, bool control = false, bool alt = false) {
  return {Code::Char, std::move(text), control, alt};
}
Key paste(std::string text) {
  return {Code::Paste, std::move(text), false, false};
}

// Every key the bytes hold, taking what is left over as it stands.
std::vector<Key> decode_all(std::vector<std::string> pieces) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (const auto& piece : pieces) {
    decoder.feed(piece);
    while (auto key = decoder.next()) keys.push_back(*key);
  }
  while (auto key = decoder.next(/*flush=*/true)) keys.push_back(*key);
  return keys;
}

struct Case {
  std::string bytes;
  Key key;
};

TEST(KeyDecoderTest, EachKeyFamily) {
  const Case cases[] = {
      // Plain keys and characters.
      {"\r", plain(Code::Enter)},
      {"\n", plain(Code::Enter)},
      {"\x7f", plain(Code::Backspace)},
      {"\x08", plain(Code::Backspace)},
      {"\t", plain(Code::Tab)},
      {"a", ch("a")},
      {"\xC3\xA9", ch("\xC3\xA9")},
      {"\xF0\x9F\x98\x80", ch("\xF0\x9F\x98\x80")},
      {"\xFF", plain(Code::Other)},
      // Control with a character.
      {"\x01", ch("a", true)},
      {"\x1a", ch("z", true)},
      {std::string(1, '\0'), ch(" ", true)},
      {"\x1f", ch("7", true)},
      // Arrows, Home, End and Delete, as xterm and others send them.
      {"\x1b[A", plain(Code::Up)},
      {"\x1b[B", plain(Code::Down)},
      {"\x1b[C", plain(Code::Right)},
      {"\x1b[D", plain(Code::Left)},
      {"\x1bOA", plain(Code::Up)},
      {"\x1bOD", plain(Code::Left)},
      {"\x1b[H", plain(Code::Home)},
      {"\x1b[F", plain(Code::End)},
      {"\x1bOH", plain(Code::Home)},
      {"\x1bOF", plain(Code::End)},
      {"\x1b[1~", plain(Code::Home)},
      {"\x1b[7~", plain(Code::Home)},
      {"\x1b[4~", plain(Code::End)},
      {"\x1b[8~", plain(Code::End)},
      {"\x1b[3~", plain(Code::Delete)},
      {"\x1b[2~", plain(Code::Other)},
      {"\x1b[15~", plain(Code::Other)},
      {"\x1b[Z", plain(Code::Other)},
      // Modifiers in the second parameter; Shift alone is dropped.
      {"\x1b[1;3D", alt(Code::Left)},
      {"\x1b[1;9C", alt(Code::Right)},
      {"\x1b[1;5D", control(Code::Left)},
      {"\x1b[1;2A", plain(Code::Up)},
      {"\x1b[3;5~", control(Code::Delete)},
      // Alt as an Escape before the key.
      {"\x1b\x1b[D", alt(Code::Left)},
      {"\x1b\x1bOC", alt(Code::Right)},
      {"\x1b\r", alt(Code::Enter)},
      {"\x1b\x7f", alt(Code::Backspace)},
      {"\x1b"
       "b",
       ch("b", false, true)},
      {"\x1b\xC3\xA9", ch("\xC3\xA9", false, true)},
      {"\x1b\x01", ch("a", true, true)},
      // Escape on its own, once the bytes after it are slow to come.
      {"\x1b", plain(Code::Escape)},
      {"\x1b[", ch("[", false, true)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_all({c.bytes}), std::vector<Key>{c.key}) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, SequencesAndCharactersMaySplitAnywhere) {
  std::string all = "a\x1b[1;3D\xE4\xB8\xAD\x1b[200~x\ny\x1b[201~\x1b[3~";
  std::vector<Key> whole = decode_all({all});
  EXPECT_EQ(whole, (std::vector<Key>{ch("a"), alt(Code::Left), ch("\xE4\xB8\xAD"), paste("x\ny"),
                                     plain(Code::Delete)}));
  for (size_t cut = 1; cut < all.size(); ++cut) {
    EXPECT_EQ(decode_all({all.substr(0, cut), all.substr(cut)}), whole) << cut;
  }
}

TEST(KeyDecoderTest, TwoEscapesAreTwoKeys) {
  EXPECT_EQ(decode_all({"\x1b\x1b"}), (std::vector<Key>{plain(Code::Escape), plain(Code::Escape)}));
  EXPECT_EQ(decode_all({"\x1b\x1bx"}),
            (std::vector<Key>{plain(Code::Escape), ch("x", false, true)}));
}

TEST(KeyDecoderTest, APasteIsOneKeyWithItsBytesAsText) {
  // Nothing inside a paste is a key: not Enter, not Control, not an escape sequence.
  EXPECT_EQ(decode_all({"\x1b[200~line 1\r\nline\x03 2\x1b[D\x1b[201~\r"}),
            (std::vector<Key>{paste("line 1\r\nline\x03 2\x1b[D"), plain(Code::Enter)}));
  EXPECT_EQ(decode_all({"\x1b[200~\x1b[201~"}), (std::vector<Key>{paste("")}));
  EXPECT_EQ(decode_all({"\x1b[200~bad \xFF byte\x1b[201~"}),
            (std::vector<Key>{paste("bad \xEF\xBF\xBD byte")}));
  EXPECT_EQ(decode_all({"\x1b[201~"}), (std::vector<Key>{plain(Code::Other)}));
}

TEST(KeyDecoderTest, APasteSlowToFinishComesInParts) {
  KeyDecoder decoder;
  decoder.feed("\x1b[200~first \xE4\xB8");
  EXPECT_EQ(decoder.next(), std::nullopt);  // waiting for the end
  // The rest is late: what has arrived is handed over, but not half a character.
  EXPECT_EQ(decoder.next(/*flush=*/true), paste("first "));
  decoder.feed("\xAD then\x1b[20");
  EXPECT_EQ(decoder.next(/*flush=*/true), paste("\xE4\xB8\xAD then"));
  EXPECT_EQ(decoder.next(/*flush=*/true), std::nullopt);  // maybe the end marker's start
  decoder.feed("1~a");
  EXPECT_EQ(decoder.next(), paste(""));
  EXPECT_EQ(decoder.next(), ch("a"));
  EXPECT_FALSE(decoder.has_pending());
}

}  // namespace
}  // namespace tui
