// A reader of awk programs, token by token: strings, regular expressions
// (a "/" where an operand is expected), comments, names, numbers and
// operators. A ">" or ">>" is a redirection only in a print or printf
// statement outside parentheses opened in it; "|" and "|&" pipe output to a
// command, or a command's output to getline; "<" after getline (and its
// variable) reads a file. A target is known when it is one string literal.
#include "awk_program.h"

#include <cctype>

namespace ostrel_core {
namespace {

// Regular expression tokens keep no text, since the analysis only needs to know where one stands;
// a kAt token holds the name written after an "@".
enum class Kind { kString, kRegex, kName, kNumber, kOperator, kNewline, kAt };

struct Token {
  Kind kind;
  std::string text;  // a string's value, a name, an operator
};

bool is_name_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Splits the program into tokens in one pass. Spaces, tabs, backslash-newline continuations and
// "#" comments give no token, but a bare newline does, because the Analyzer ends print statements
// and expressions at newlines.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  // False when a string or a regular expression is left open.
  bool run(std::vector<Token>& tokens) {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '\\' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
        pos_ += 2;
      } else if (c == '\n') {
        tokens.push_back({Kind::kNewline, "\n"});
        ++pos_;
      } else if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '"') {
        if (!string(tokens)) return false;
      } else if (c == '/' && !after_operand(tokens)) {
        if (!regex(tokens)) return false;
      } else if (is_name_start(c)) {
        size_t start = pos_;
        while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
        tokens.push_back({Kind::kName, std::string(text_.substr(start, pos_ - start))});
      } else if (c == '@') {
        size_t start = ++pos_;
        while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
        tokens.push_back({Kind::kAt, std::string(text_.substr(start, pos_ - start))});
      } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
        size_t start = pos_;
        while (pos_ < text_.size() && (is_name_char(text_[pos_]) || text_[pos_] == '.')) ++pos_;
        tokens.push_back({Kind::kNumber, std::string(text_.substr(start, pos_ - start))});
      } else {
        // Anything else is an operator; operator_at takes the longest match.
        tokens.push_back({Kind::kOperator, operator_at()});
      }
    }
    return true;
  }

 private:
  // Whether the last token ends an operand, so that "/" divides.
  static bool after_operand(const std::vector<Token>& tokens) {
    if (tokens.empty()) return false;
    const Token& last = tokens.back();
    switch (last.kind) {
      case Kind::kString:
      case Kind::kNumber:
      case Kind::kRegex:
        return true;
      case Kind::kName:
        return last.text != "print" && last.text != "printf" && last.text != "return" &&
               last.text != "in" && last.text != "case";
      case Kind::kOperator:
        return last.text == ")" || last.text == "]" || last.text == "$" || last.text == "++" ||
               last.text == "--";
      default:
        return false;
    }
  }

  // Decodes escapes: \n and \t become their characters, a backslash-newline vanishes, and any
  // other escaped character stands for itself, so "\"" yields a quote. An unescaped newline or the
  // end of text leaves the string open and returns false, which makes the whole program
  // unreadable.
  bool string(std::vector<Token>& tokens) {
    ++pos_;
    std::string value;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') {
        tokens.push_back({Kind::kString, std::move(value)});
        return true;
      }
      if (c == '\\' && pos_ < text_.size()) {
        char escaped = text_[pos_++];
        switch (escaped) {
          case 'n':
            value += '\n';
            break;
          case 't':
            value += '\t';
            break;
          case '\n':
            break;
          default:
            value += escaped;
        }
        continue;
      }
      if (c == '\n') return false;
      value += c;
    }
    return false;
  }

  // Skips each escaped character and tracks whether a bracket expression is open, so that the "/"
  // in /[/]/ does not end the regex; like strings, a newline or the end of text means it was left
  // open.
  bool regex(std::vector<Token>& tokens) {
    ++pos_;
    bool in_brackets = false;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '\\') {
        ++pos_;
      } else if (c == '[') {
        in_brackets = true;
      } else if (c == ']') {
        in_brackets = false;
      } else if (c == '/' && !in_brackets) {
        tokens.push_back({Kind::kRegex, ""});
        return true;
      } else if (c == '\n') {
        return false;
      }
    }
    return false;
  }

  // Two-character operators are tried before a single character, so ">>" becomes one token rather
  // than two ">" tokens; every entry in kLong has two characters, so their order among themselves
  // does not matter.
  std::string operator_at() {
    static constexpr std::string_view kLong[] = {
        "|&", "||", "&&", ">>", ">=", "<=", "==", "!=", "++",
        "--", "+=", "-=", "*=", "/=", "%=", "^=", "**", "!~"};
    for (std::string_view op : kLong) {
      if (text_.substr(pos_, op.size()) == op) {
        pos_ += op.size();
        return std::string(op);
      }
    }
    return std::string(1, text_[pos_++]);
  }

  std::string_view text_;
  size_t pos_ = 0;
};

bool is_operator(const Token& token, std::string_view op) {
  return token.kind == Kind::kOperator && token.text == op;
}

// A token after which an expression ends.
bool ends_expression(const std::vector<Token>& tokens, size_t i) {
  // A position past the last token counts as an end, so a string that closes the program is still
  // lone.
  if (i >= tokens.size()) return true;
  const Token& t = tokens[i];
  if (t.kind == Kind::kNewline) return true;
  if (t.kind != Kind::kOperator) return false;
  return t.text == ";" || t.text == "}" || t.text == ")" || t.text == "," || t.text == "||" ||
         t.text == "&&" || t.text == ">" || t.text == "<" || t.text == "?" || t.text == ":";
}

// A token before which an expression starts.
bool starts_expression(const std::vector<Token>& tokens, size_t i) {
  if (i == 0) return true;
  const Token& t = tokens[i - 1];
  if (t.kind == Kind::kNewline) return true;
  if (t.kind != Kind::kOperator) return false;
  return t.text == ";" || t.text == "{" || t.text == "}" || t.text == "(" || t.text == "," ||
         t.text == "||" || t.text == "&&" || t.text == "!";
}

// The string literal that alone makes the expression at `i`.
const std::string* lone_string(const std::vector<Token>& tokens, size_t i) {
  if (i >= tokens.size() || tokens[i].kind != Kind::kString) return nullptr;
  return ends_expression(tokens, i + 1) ? &tokens[i].text : nullptr;
}

bool is_special_output(const std::string& name) {
  return name == "/dev/stdout" || name == "/dev/stderr" || name == "-" || name == "/dev/fd/1" ||
         name == "/dev/fd/2";
}

// Walks the tokens once, tracking parenthesis depth and whether a print or printf statement is
// open, and records into the AwkProgram what the program runs, reads, writes and connects to.
class Analyzer {
 public:
  Analyzer(const std::vector<Token>& tokens, AwkProgram& out) : tokens_(tokens), out_(out) {}

  void run() {
    for (size_t i = 0; i < tokens_.size(); ++i) step(i);
  }

 private:
  // Text starting with "/inet" is taken as a network connection instead of a command; fed_output
  // marks commands that receive printed output.
  void command(const std::string* text, bool fed_output = false) {
    if (!text) {
      out_.runs_unseen = true;
    } else if (text->starts_with("/inet")) {
      out_.connects = true;
    } else {
      (fed_output ? out_.fed_commands : out_.commands).push_back(*text);
    }
  }

  void output_file(const std::string* name) {
    if (!name) {
      out_.writes_unseen = true;
    } else if (name->starts_with("/inet")) {
      out_.connects = true;
    } else if (!is_special_output(*name)) {
      out_.writes.push_back(*name);
    }
  }

  void input_file(const std::string* name) {
    if (!name) {
      out_.reads_unseen = true;
    } else if (name->starts_with("/inet")) {
      out_.connects = true;
    } else if (*name != "-" && *name != "/dev/stdin") {
      out_.reads.push_back(*name);
    }
  }

  void step(size_t i) {
    const Token& t = tokens_[i];
    if (is_operator(t, "(")) ++depth_;
    if (is_operator(t, ")")) --depth_;
    // A print statement ends at a newline, ";" or "}", or when a ")" closes a parenthesis opened
    // before the print began.
    if (in_print_ && (t.kind == Kind::kNewline || is_operator(t, ";") || is_operator(t, "}") ||
                      depth_ < print_depth_)) {
      in_print_ = false;
    }
    if (t.kind == Kind::kName && (t.text == "print" || t.text == "printf")) {
      in_print_ = true;
      print_depth_ = depth_;
    } else if (t.kind == Kind::kName && t.text == "system" && i + 1 < tokens_.size() &&
               is_operator(tokens_[i + 1], "(")) {
      // The argument is known only when it is exactly one string literal: system("ls") records ls,
      // while system(cmd) or system("ls " dir) counts as an unseen command.
      bool literal = i + 3 < tokens_.size() && tokens_[i + 2].kind == Kind::kString &&
                     is_operator(tokens_[i + 3], ")");
      command(literal ? &tokens_[i + 2].text : nullptr);
    } else if (t.kind == Kind::kAt) {
      // Any "@" directive except @namespace brings in code that cannot be read here.
      if (t.text != "namespace") out_.runs_unseen = true;
    } else if (is_operator(t, "|") || is_operator(t, "|&")) {
      pipe(i);
    } else if (in_print_ && depth_ == print_depth_ &&
               (is_operator(t, ">") || is_operator(t, ">>"))) {
      output_file(lone_string(tokens_, i + 1));
    } else if (t.kind == Kind::kName && t.text == "getline") {
      getline_file(i);
    }
  }

  // "cmd" | getline, or print ... | "cmd".
  void pipe(size_t i) {
    // For "cmd" | getline the command is the string before the pipe, and it counts only when that
    // string starts an expression: in x "date" | getline the name before it joins the string to x,
    // so the command is unseen.
    bool to_getline = i + 1 < tokens_.size() && tokens_[i + 1].kind == Kind::kName &&
                      tokens_[i + 1].text == "getline";
    if (!to_getline) {
      // Otherwise output is piped into the lone string after the pipe.
      command(lone_string(tokens_, i + 1), true);
      return;
    }
    bool literal =
        i > 0 && tokens_[i - 1].kind == Kind::kString && starts_expression(tokens_, i - 1);
    command(literal ? &tokens_[i - 1].text : nullptr);
  }

  // getline [var] < file
  void getline_file(size_t i) {
    // Skips an optional variable name, or a field reference such as "$2" (two tokens), to reach
    // "<": getline line < "in.txt" records in.txt as read.
    size_t next = i + 1;
    if (next < tokens_.size() && tokens_[next].kind == Kind::kName) ++next;
    if (next < tokens_.size() && is_operator(tokens_[next], "$")) next += 2;
    if (next < tokens_.size() && is_operator(tokens_[next], "<")) {
      input_file(lone_string(tokens_, next + 1));
    }
  }

  const std::vector<Token>& tokens_;
  AwkProgram& out_;
  int depth_ = 0;
  bool in_print_ = false;
  int print_depth_ = 0;
};

}  // namespace

AwkProgram read_awk_program(std::string_view program) {
  AwkProgram result;
  std::vector<Token> tokens;
  // A string or regex left open gives up on analysis entirely; the result then only says the
  // program is unreadable.
  if (!Lexer(program).run(tokens)) {
    result.readable = false;
    return result;
  }
  Analyzer(tokens, result).run();
  return result;
}

}  // namespace ostrel_core
