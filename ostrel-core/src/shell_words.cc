// Pattern-form words and bash's brace expansion over them. Which braces
// expand follows bash: a "{" opens an expansion when a "}" closes it after an
// outer "," or ".." (one not directly before a "}"); a "}" met before that is
// a plain character, and a "{" that nothing closes, or one that starts the
// word with a "}" right after it, is one too, the search going on after it.
// Inside, any unquoted "," makes a list split at its outer commas; otherwise
// the text is a sequence or, when it is not one, stays literal braces and
// all. "${" opens a parameter, never an expansion.
#include "shell_words.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>

namespace ostrel_core {
namespace {

constexpr size_t kNone = std::string_view::npos;

// Counts the braces around a position of a pattern; "${" opens one too.
// Returns how many characters the step at `i` covers.
size_t step_level(std::string_view pattern, size_t i, int& level) {
  char c = pattern[i];
  if (c == '\\' || (c == '$' && i + 1 < pattern.size() && pattern[i + 1] == '{')) {
    if (c == '$') ++level;
    return 2;
  }
  if (c == '{') ++level;
  if (c == '}' && level > 0) --level;
  return 1;
}

// Whether the character at `i` separates list members or sequence ends.
bool is_separator(std::string_view pattern, size_t i) {
  if (pattern[i] == ',') return true;
  return pattern.substr(i, 2) == ".." && (i + 2 >= pattern.size() || pattern[i + 2] != '}');
}

// The index of the "}" that closes the "{" at `open` as an expansion; kNone
// when there is none.
size_t closing_brace(std::string_view pattern, size_t open) {
  int level = 0;
  bool separated = false;
  for (size_t i = open + 1; i < pattern.size();) {
    if (level == 0 && pattern[i] == '}' && separated) return i;
    if (level == 0 && is_separator(pattern, i)) separated = true;
    i += step_level(pattern, i, level);
  }
  return kNone;
}

struct BraceTerm {
  size_t open;
  size_t close;
};

// The first brace pair that opens an expansion.
std::optional<BraceTerm> find_term(std::string_view pattern) {
  int level = 0;
  for (size_t i = 0; i < pattern.size();) {
    if (level == 0 && pattern[i] == '{') {
      bool opens_word_with_pair = i == 0 && pattern.substr(1, 1) == "}";  // "{}..." as in find
      size_t close = opens_word_with_pair ? kNone : closing_brace(pattern, i);
      if (close != kNone) return BraceTerm{i, close};
      ++i;  // a plain "{"
      continue;
    }
    i += step_level(pattern, i, level);
  }
  return std::nullopt;
}

// The members of a list, split at its outer unquoted commas.
std::vector<std::string_view> list_members(std::string_view inside) {
  std::vector<std::string_view> members;
  int level = 0;
  size_t start = 0;
  for (size_t i = 0; i < inside.size();) {
    if (level == 0 && inside[i] == ',') {
      members.push_back(inside.substr(start, i - start));
      start = i + 1;
    }
    i += step_level(inside, i, level);
  }
  members.push_back(inside.substr(start));
  return members;
}

// An integer as bash writes sequence ends and steps: an optional sign, then
// decimal digits only.
std::optional<int64_t> parse_integer(std::string_view text) {
  if (text.starts_with("+")) text.remove_prefix(1);
  if (text.empty() || text.starts_with("+")) return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_letter(std::string_view text) {
  return text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0]));
}

uint64_t magnitude(int64_t value) {
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// Zero padding as bash does it: when an end is written with a leading zero,
// every number is as wide as the wider end, sign included.
size_t padded_width(std::string_view first, std::string_view last) {
  auto padded = [](std::string_view end) {
    return (end.size() > 1 && end[0] == '0') || end.starts_with("-0");
  };
  if (!padded(first) && !padded(last)) return 0;
  return std::max(first.size(), last.size());
}

std::string format_number(int64_t value, size_t width) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, magnitude(value)).ptr;
  std::string out = value < 0 ? "-" : "";
  size_t length = out.size() + static_cast<size_t>(end - digits);
  if (width > length) out.append(width - length, '0');
  out.append(digits, end);
  return out;
}

uint64_t distance(int64_t a, int64_t b) {
  return a <= b ? static_cast<uint64_t>(b) - static_cast<uint64_t>(a)
                : static_cast<uint64_t>(a) - static_cast<uint64_t>(b);
}

// The value `offset` away from `first` in the direction of `last`.
int64_t value_towards(int64_t first, int64_t last, uint64_t offset) {
  uint64_t base = static_cast<uint64_t>(first);
  return static_cast<int64_t>(first <= last ? base + offset : base - offset);
}

enum class Sequence { kNotOne, kTooLong, kExpanded };

// "x..y" or "x..y..step" with integers or single letters at both ends. The
// sign of the step does not matter and a step of zero is one. Letters run
// through the characters between them; those that are not letters come out
// quoted.
Sequence expand_sequence(std::string_view inside, size_t limit, std::vector<std::string>& out) {
  size_t dots = inside.find("..");
  if (dots == kNone) return Sequence::kNotOne;
  std::string_view first = inside.substr(0, dots);
  std::string_view rest = inside.substr(dots + 2);
  size_t step_dots = rest.find("..");
  std::string_view last = rest.substr(0, step_dots);
  std::optional<int64_t> step = 1;
  if (step_dots != kNone) step = parse_integer(rest.substr(step_dots + 2));
  if (step == std::numeric_limits<int64_t>::min()) return Sequence::kNotOne;  // as bash
  auto from = parse_integer(first);
  auto to = parse_integer(last);
  bool letters = is_letter(first) && is_letter(last);
  if (!step || (!letters && (!from || !to))) return Sequence::kNotOne;
  if (letters) {
    from = static_cast<unsigned char>(first[0]);
    to = static_cast<unsigned char>(last[0]);
  }
  uint64_t size = std::max<uint64_t>(magnitude(*step), 1);
  uint64_t steps = distance(*from, *to) / size;
  if (steps >= limit) return Sequence::kTooLong;
  size_t width = letters ? 0 : padded_width(first, last);
  for (uint64_t i = 0; i <= steps; ++i) {
    int64_t value = value_towards(*from, *to, i * size);
    if (!letters) {
      out.push_back(format_number(value, width));
    } else {
      out.push_back(quote_pattern(std::string(1, static_cast<char>(value))));
    }
  }
  return Sequence::kExpanded;
}

class BraceExpander {
 public:
  explicit BraceExpander(size_t limit) : limit_(limit) {}

  // Appends the words of the pattern to `out`; false when there are too many.
  bool expand(std::string_view pattern, std::vector<std::string>& out) {
    auto term = find_term(pattern);
    if (!term) return add(std::string(pattern), out);
    std::string_view inside = pattern.substr(term->open + 1, term->close - term->open - 1);
    std::vector<std::string> middles;
    if (!expand_inside(inside, pattern.substr(term->open, term->close - term->open + 1), middles)) {
      return false;
    }
    std::vector<std::string> ends;
    if (!expand(pattern.substr(term->close + 1), ends)) return false;
    std::string_view start = pattern.substr(0, term->open);
    for (const std::string& middle : middles) {
      for (const std::string& end : ends) {
        if (!add(std::string(start).append(middle).append(end), out)) return false;
      }
    }
    return true;
  }

 private:
  // The words one brace term stands for; `whole` is the term with its braces,
  // kept when it is neither a list nor a sequence.
  bool expand_inside(std::string_view inside, std::string_view whole,
                     std::vector<std::string>& out) {
    if (has_unquoted(inside, ",")) {
      for (std::string_view member : list_members(inside)) {
        if (!expand(member, out)) return false;
      }
      return true;
    }
    switch (expand_sequence(inside, limit_, out)) {
      case Sequence::kTooLong:
        return false;
      case Sequence::kNotOne:
        return add(std::string(whole), out);
      case Sequence::kExpanded:
        return true;
    }
    return false;
  }

  bool add(std::string word, std::vector<std::string>& out) const {
    if (out.size() >= limit_) return false;
    out.push_back(std::move(word));
    return true;
  }

  size_t limit_;
};

}  // namespace

bool is_pattern_special(char c) {
  return std::string_view("\\{},*?[]$`~/").find(c) != std::string_view::npos;
}

std::string quote_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (is_pattern_special(c)) out += '\\';
    out += c;
  }
  return out;
}

bool has_unquoted(std::string_view pattern, std::string_view characters) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      ++i;
    } else if (characters.find(pattern[i]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::string quote_braces(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      out += c;
      c = pattern[++i];
    } else if (c == '{' || c == '}') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string unquote_pattern(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
    out += pattern[i];
  }
  return out;
}

std::optional<std::vector<std::string>> expand_braces(std::string_view pattern, size_t limit) {
  // Each "{" costs a scan of what follows it and may nest one level deeper;
  // a word with more of them than words worth judging is not taken apart.
  if (static_cast<size_t>(std::count(pattern.begin(), pattern.end(), '{')) > limit) {
    return std::nullopt;
  }
  std::vector<std::string> words;
  if (!BraceExpander(limit).expand(pattern, words)) return std::nullopt;
  return words;
}

std::string shell_quoted(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace ostrel_core
