// The walker's state and steps, shared by the files that each hold one part
// of the walk: statements and substitutions (walker.cc), one simple command
// judged by its words (command_judging.cc), code read from standard input
// (pipe_to_shell.cc) and here-documents (heredocs.cc).
#pragma once

#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "code_input.h"
#include "command_parts.h"
#include "commands.h"
#include "heredocs.h"
#include "inner_commands.h"
#include "ostrel_core/capability.h"
#include "ostrel_core/context.h"
#include "programs.h"
#include "syntax.h"
#include "wrappers.h"

namespace ostrel_core {

// A program text that a shell reads from a here-string or a here-document is
// judged as a command text of its own; texts nested deeper than this in one
// another are not, and become ExecDynamic.
inline constexpr int kMaxFedTextDepth = 8;

// Commands that find or xargs run, run in turn by commands that find or xargs
// run, are not looked into deeper than this; they are exec-dynamic.
inline constexpr int kMaxInnerDepth = 16;

// How many words of commands that find or xargs run are judged for one
// command text; the rest are exec-dynamic.
inline constexpr size_t kMaxInnerWords = 4096;

// What a program that runs code it reads needs when that code is another
// command's output: a shell pipes it to a shell, an interpreter runs code
// that cannot be seen. Nothing for other programs.
std::optional<Capability> code_runner(const ProgramRule& rule);

// The node itself if it is a "command", else the first command found depth
// first among its children, no deeper than kMaxNodeDepth.
std::optional<TSNode> find_command_node_within(TSNode node, int depth);

// Visits the node if it is a command, else every command below it (not the
// commands inside those).
template <typename Visit>
void for_each_command(TSNode node, Visit&& visit, int depth = 0) {
  if (kind(node) == "command") {
    visit(node);
    return;
  }
  if (depth > kMaxNodeDepth) return;
  for (TSNode child : children(node)) for_each_command(child, visit, depth + 1);
}

// A place is followed as a set of at most this many folders; more become
// unknown.
inline constexpr size_t kMaxPlaces = 4;

// A folder the shell may stand in: kUnknownFolder, one that cannot be known;
// kStartFolder, the cwd of the context the walk started in; others index the
// walker's list of folders.
using FolderId = uint16_t;
inline constexpr FolderId kUnknownFolder = 0;
inline constexpr FolderId kStartFolder = 1;

// Where the shell stands while the walk goes through a command text: the
// folders relative paths may land in after cd, pushd and popd.
struct Places {
  std::array<FolderId, kMaxPlaces> ids{};
  uint8_t count = 0;

  static Places one(FolderId id) {
    Places places;
    places.ids[0] = id;
    places.count = 1;
    return places;
  }
  std::span<const FolderId> folders() const { return std::span(ids).first(count); }
  bool operator==(const Places& other) const {
    return std::equal(folders().begin(), folders().end(), other.folders().begin(),
                      other.folders().end());
  }
};

// Loops over words judge their body once for each word; all the repeated
// bodies of one command text together hold at most this many bytes, and a
// loop over more words than this is judged once with its variable unknown.
inline constexpr size_t kMaxLoopBytes = 16 * 1024;
inline constexpr size_t kMaxLoopWords = 32;

// All brace expansions of one command text together make at most this many
// words; past that, words stay whole and cannot be judged.
inline constexpr size_t kMaxTextBraceWords = 4096;

class Walker {
 public:
  Walker(std::string_view text, const Context& context, TSParser* parser, int depth = 0,
         int fed_depth = 0);

  CapabilitySet walk_node(TSNode node);

 private:
  // Counts the nesting of the walk for the depth limit.
  class Descent {
   public:
    explicit Descent(int& depth) : depth_(depth) { ++depth_; }
    ~Descent() { --depth_; }

   private:
    int& depth_;
  };

  const Context& context() const { return *context_; }

  // Statements and substitutions (walker.cc).
  CapabilitySet walk_children(TSNode node);
  CapabilitySet walk_list(TSNode list);
  CapabilitySet walk_pipeline(TSNode pipeline);
  CapabilitySet walk_isolated(TSNode node);
  CapabilitySet walk_loop(TSNode loop);
  CapabilitySet walk_for(TSNode loop);
  CapabilitySet walk_assignment(TSNode assignment);
  CapabilitySet walk_redirected_statement(TSNode statement);
  void attach_words(TSNode statement, CapabilitySet& capabilities);
  std::span<const TSNode> attached_words(TSNode command) const;
  void walk_substitutions(TSNode node, CapabilitySet& capabilities);
  CapabilitySet walk_text(const std::string& command, int fed_depth);
  CapabilitySet walk_text_in(const std::string& command, int fed_depth, const Context& context);
  bool may_contain(TSNode node, std::string_view characters) const;
  std::string_view text_between(uint32_t start, uint32_t end) const;

  // Where the shell stands (places.cc).
  template <typename Judge>
  CapabilitySet in_each_place(Judge&& judge);
  const Context& context_in(FolderId folder);
  FolderId folder_id(const std::string& folder);
  void change_directory(const ProgramRule& rule, std::span<const std::string> args,
                        std::span<const std::string> patterns);
  void forget_places();
  void join_failure();
  bool may_change_directory(TSNode node) const;

  // One simple command (command_judging.cc).
  CapabilitySet classify_command_node(TSNode command);
  CapabilitySet judge_command_node(TSNode command);
  void add_wrapper_capabilities(const UnwrappedCommand& unwrapped, CapabilitySet& capabilities);
  CapabilitySet classify_unwrapped(TSNode command, const CommandParts& parts,
                                   const UnwrappedCommand& unwrapped);
  CapabilitySet judge_command(const ProgramRule& rule, std::span<const std::string> args,
                              std::span<const std::string> patterns, const Context& context,
                              bool operands_from_stdin);
  CapabilitySet judge_inner_commands(const ProgramRule& rule, std::span<const std::string> args,
                                     std::span<const std::string> patterns, const Context& context);
  CapabilitySet judge_inner_command(const InnerCommand& inner, const Context& context);
  bool wrapped_name_is_readable(const CommandParts& parts, const UnwrappedCommand& unwrapped);
  CapabilitySet classify_unknown_program(TSNode command);
  CapabilitySet judge_texts(const CommandTexts& texts, const Context& context);
  void judge_prefix_assignments(TSNode command, CapabilitySet& capabilities);
  void judge_assignment_node(TSNode assignment, CapabilitySet& capabilities);
  void judge_environment(std::span<const std::string_view> assignments,
                         CapabilitySet& capabilities);
  void judge_credential_words(std::span<const std::string> args,
                              std::span<const ArgumentSource> sources, CapabilitySet& capabilities);

  // Code read from standard input (pipe_to_shell.cc).
  CapabilitySet classify_pipeline(TSNode pipeline);
  CapabilitySet classify_code_input(TSNode command, const CodeInput& input, Capability runner);
  CapabilitySet judge_fed_code(Capability runner, const FedText& fed);
  bool runs_command_output(TSNode command, const CodeInput& input);
  std::optional<Capability> runs_stdin_as_code(TSNode command);
  CapabilitySet classify_statement_stdin(TSNode statement);
  CapabilitySet stdin_runners(TSNode statement);
  CapabilitySet classify_heredoc_pipe(TSNode pipe);
  CapabilitySet classify_output_substitution(TSNode substitution);

  // Here-documents (heredocs.cc).
  CapabilitySet classify_heredoc_line(TSNode heredoc);
  void walk_heredoc_body(TSNode body, CapabilitySet& capabilities);
  void walk_backticks(std::string_view body_text, CapabilitySet& capabilities);

  std::string_view text_;
  const Context* context_;  // the one commands are judged in now
  const Context* scope_;    // the caller's, or one with loop variables bound
  TSParser* parser_;        // for command texts found in this one; may be null
  int depth_;
  int fed_depth_;        // > 0 in a program text that a shell reads from standard input
  int inner_depth_ = 0;  // how deep in commands that find or xargs run the judging is
  size_t inner_words_left_ = kMaxInnerWords;
  size_t loop_bytes_left_ = kMaxLoopBytes;
  size_t brace_words_left_ = kMaxTextBraceWords;
  std::vector<std::pair<const void*, std::vector<TSNode>>> attached_;

  // Where the shell stands if the last statement succeeded, and if it failed
  // (a cd that fails leaves it where it was).
  Places places_;
  Places failed_places_;
  std::vector<Places> directory_stack_;    // pushd's
  std::optional<Places> previous_places_;  // cd -
  bool cd_replaced_ = false;               // a function or alias named cd, pushd or popd
  // The folders the FolderIds from 2 on stand for, from index 0 on.
  std::vector<std::string> folders_;
  // Contexts made for folders and loop variables.
  std::vector<std::unique_ptr<Context>> contexts_;
  Context& add_context(const Context& from);
  std::vector<std::pair<std::pair<const Context*, FolderId>, const Context*>> in_folder_;
};

// Places joined: every folder of both, or unknown when that is too many.
void add_places(Places& into, const Places& more);

// Judges the command (or statement) once in each folder the shell may stand
// in, and joins where each judging leaves it.
template <typename Judge>
CapabilitySet Walker::in_each_place(Judge&& judge) {
  if (places_.count == 1) {
    context_ = &context_in(places_.ids[0]);
    failed_places_ = places_;
    return judge();
  }
  Places before = places_;
  Places succeeded;
  Places failed;
  CapabilitySet capabilities;
  for (FolderId folder : before.folders()) {
    places_ = failed_places_ = Places::one(folder);
    context_ = &context_in(folder);
    capabilities.merge(judge());
    add_places(succeeded, places_);
    add_places(failed, failed_places_);
  }
  places_ = succeeded;
  failed_places_ = failed;
  return capabilities;
}

}  // namespace ostrel_core
