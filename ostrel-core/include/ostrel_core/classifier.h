// The front of the command classifier: a Classifier owns one tree-sitter
// parser with the Bash grammar and turns a command text into the set of
// capabilities running it would need. It never runs anything, never touches
// the file system, never prints and never fails: whatever it cannot see
// through becomes Capability::ExecDynamic.
#pragma once

#include <cstddef>
#include <string_view>

#include "ostrel_core/capability.h"
#include "ostrel_core/context.h"

struct TSParser;

namespace ostrel_core {

// Bounds on what is parsed and walked, so that no input takes more than a
// small, fixed share of time and memory: a command beyond any of them needs
// Capability::ExecDynamic and nothing else. Longer than this many bytes, it
// is not parsed at all.
inline constexpr size_t kMaxCommandBytes = 64 * 1024;
// Nor is a command with more pipe operators ("|", "|&") than this: parsing a
// pipeline grows with the square of its stages.
inline constexpr size_t kMaxPipes = 1000;
// A parsed command with more syntax nodes than this is not walked.
inline constexpr size_t kMaxSyntaxNodes = 10'000;

class Classifier {
 public:
  // Takes a parser with the Bash grammar installed, one of this thread's idle
  // ones when there is one; stops the program with "failed to load
  // tree-sitter-bash grammar" when the grammar and the parsing library were
  // built for incompatible versions (a build fault, never an input's).
  Classifier();
  ~Classifier();
  Classifier(const Classifier&) = delete;
  Classifier& operator=(const Classifier&) = delete;

  // Classifies one command text. Each call is independent of the ones before;
  // the parser is reused, so a Classifier serves one thread at a time. Time
  // and memory grow at most linearly with the text below the bounds above.
  CapabilitySet classify(std::string_view command, const Context& context);

 private:
  TSParser* parser_;
};

}  // namespace ostrel_core
