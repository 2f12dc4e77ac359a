// A reader of sed scripts, enough to find every command that reads, writes
// or runs something: addresses (numbers, $, /regex/ and \cregexc with their
// flags, first~step, ranges with +N and ~N), "!", blocks, and each command
// with what it takes: labels, texts of a, i and c (continued over lines
// ending in a backslash), file names of r, R, w and W (to the end of the
// line), the command of e, and the parts and flags of s and y.
#include "sed_script.h"

#include <cctype>

namespace ostrel_core {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  SedScript read() {
    while (result_.readable && skip_separators()) read_command();
    return std::move(result_);
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  void fail() { result_.readable = false; }

  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }

  // Spaces, ";" and newlines between commands, and comments. False at the end.
  bool skip_separators() {
    while (!at_end()) {
      char c = peek();
      if (c == '#') {
        rest_of_line();
      } else if (c == ' ' || c == '\t' || c == '\n' || c == ';') {
        ++pos_;
      } else {
        return true;
      }
    }
    return false;
  }

  std::string rest_of_line() {
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string line(text_.substr(pos_, end - pos_));
    pos_ = end;
    return line;
  }

  // Text up to an unescaped `delimiter`, which is consumed; false when the
  // text ends first. A backslash keeps the character after it.
  bool delimited(char delimiter) {
    while (!at_end()) {
      char c = text_[pos_++];
      if (c == '\\') {
        if (at_end()) return false;
        ++pos_;
      } else if (c == delimiter) {
        return true;
      }
    }
    return false;
  }

  void read_number() {
    while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
  }

  void regex_flags() {
    while (!at_end() && (peek() == 'I' || peek() == 'M')) ++pos_;
  }

  // One address; false when there is none here.
  bool read_address() {
    char c = peek();
    if (std::isdigit(static_cast<unsigned char>(c))) {
      read_number();
      if (peek() == '~') {
        ++pos_;
        read_number();
      }
      return true;
    }
    if (c == '$') {
      ++pos_;
      return true;
    }
    if (c == '/' || c == '\\') {
      ++pos_;
      if (c == '\\' && at_end()) return fail(), false;
      char delimiter = c == '/' ? '/' : text_[pos_++];
      if (!delimited(delimiter)) return fail(), false;
      regex_flags();
      return true;
    }
    return false;
  }

  void read_addresses() {
    if (!read_address()) return;
    skip_blanks();
    if (peek() != ',') return;
    ++pos_;
    skip_blanks();
    if (peek() == '+' || peek() == '~') {
      ++pos_;
      read_number();
    } else if (!read_address()) {
      fail();
    }
  }

  // a, i and c: "a text", "a\" then lines; a line ending in a backslash
  // continues on the next.
  void read_text() {
    skip_blanks();
    if (peek() == '\\') {
      ++pos_;
      if (peek() == '\n') ++pos_;  // "a\" and the text on the lines after it
    }
    while (!at_end()) {
      char c = text_[pos_++];
      if (c == '\\' && !at_end()) {
        ++pos_;
      } else if (c == '\n') {
        return;
      }
    }
  }

  std::string file_name() {
    skip_blanks();
    return rest_of_line();
  }

  void read_substitution() {
    char delimiter = peek();
    if (at_end() || delimiter == '\n' || delimiter == '\\') return fail();
    ++pos_;
    if (!delimited(delimiter) || !delimited(delimiter)) return fail();
    while (!at_end()) {
      char c = peek();
      if (c == 'e') {
        result_.runs_pattern_space = true;
      } else if (c == 'w') {
        ++pos_;
        std::string name = file_name();
        if (name.empty()) return fail();
        result_.writes.push_back(std::move(name));
        return;
      } else if (!(std::isdigit(static_cast<unsigned char>(c)) || c == 'g' || c == 'p' ||
                   c == 'i' || c == 'I' || c == 'm' || c == 'M')) {
        return;
      }
      ++pos_;
    }
  }

  void read_transliteration() {
    char delimiter = peek();
    if (at_end() || delimiter == '\n' || delimiter == '\\') return fail();
    ++pos_;
    if (!delimited(delimiter) || !delimited(delimiter)) fail();
  }

  // What may follow a command: blanks, then a separator, "}" or a comment.
  void end_of_command() {
    skip_blanks();
    if (at_end()) return;
    char c = peek();
    if (c != ';' && c != '\n' && c != '}' && c != '#') fail();
  }

  void read_command() {
    read_addresses();
    if (!result_.readable) return;
    skip_blanks();
    while (peek() == '!') {
      ++pos_;
      skip_blanks();
    }
    if (at_end()) return fail();
    char command = text_[pos_++];
    switch (command) {
      case '{':
      case '}':
        return;
      case ':':
        if (label().empty()) fail();
        return;
      case 'b':
      case 't':
      case 'T':
        label();
        return;
      case 'a':
      case 'i':
      case 'c':
        read_text();
        return;
      case 'r':
      case 'R':
        result_.reads.push_back(file_name());
        if (result_.reads.back().empty()) fail();
        return;
      case 'w':
      case 'W':
        result_.writes.push_back(file_name());
        if (result_.writes.back().empty()) fail();
        return;
      case 'e': {
        skip_blanks();
        std::string command_text = rest_of_line();
        if (command_text.empty()) {
          result_.runs_pattern_space = true;
        } else {
          result_.commands.push_back(std::move(command_text));
        }
        return;
      }
      case 's':
        read_substitution();
        break;
      case 'y':
        read_transliteration();
        break;
      case 'q':
      case 'Q':
      case 'l':
      case 'L':
        skip_blanks();
        read_number();
        break;
      case 'v':
        label();
        return;
      case '=':
      case 'd':
      case 'D':
      case 'g':
      case 'G':
      case 'h':
      case 'H':
      case 'n':
      case 'N':
      case 'p':
      case 'P':
      case 'x':
      case 'z':
      case 'F':
        break;
      default:
        return fail();
    }
    if (result_.readable) end_of_command();
  }

  // A label: to the end of the line or a ";".
  std::string label() {
    skip_blanks();
    size_t start = pos_;
    while (!at_end() && peek() != '\n' && peek() != ';') ++pos_;
    std::string_view name = text_.substr(start, pos_ - start);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    return std::string(name);
  }

  std::string_view text_;
  size_t pos_ = 0;
  SedScript result_;
};

}  // namespace

SedScript read_sed_script(std::string_view script) {
  return Reader(script).read();
}

}  // namespace ostrel_core
