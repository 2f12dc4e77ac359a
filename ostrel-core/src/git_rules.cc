// git's command rules: the subcommands that reach the network, rewrite
// history or change remotes, and everything that makes git run a program:
// settings given with -c or --config-env that name one (pagers, editors,
// ssh commands, diff and merge drivers, filters, credential helpers, hooks
// paths, aliases beginning with "!"), git config writing such settings,
// transports and options that run commands (ext::, --upload-pack, rebase
// --exec, bisect run, submodule foreach, difftool -x, grep -O). Paths that
// git writes or deletes are judged by its file rule (git_files.cc).
#include <algorithm>
#include <string>

#include "commands.h"
#include "paths.h"
#include "rule_words.h"
#include "shell_words.h"

namespace ostrel_core {
namespace {

// What a git setting does when git reads it.
enum class GitKey {
  kPlain,        // nothing git runs
  kCommandText,  // a shell command text (or a program) that git runs
  kPager,        // a command text that git feeds its output
  kAlias,        // "!" and a shell command text, or a git command line
  kHelper,       // a credential helper: "!text", a program path, or a name
  kUnseenCode,   // makes git run code the text does not show
};

// Keys are section[.subsection].name; section and name ignore letter case.
GitKey classify_git_key(std::string_view key) {
  size_t first = key.find('.');
  size_t last = key.rfind('.');
  if (first == std::string_view::npos) return GitKey::kPlain;
  std::string section = ascii_lowered(key.substr(0, first));
  std::string name = ascii_lowered(key.substr(last + 1));
  auto is = [&](std::string_view s, std::string_view n) { return section == s && name == n; };
  if (section == "alias") return GitKey::kAlias;
  if (section == "pager" || is("core", "pager") || is("interactive", "difffilter")) {
    return GitKey::kPager;
  }
  if (section == "credential" && name == "helper") return GitKey::kHelper;
  if (is("core", "hookspath") || is("init", "templatedir") || section == "include" ||
      section == "includeif" || section == "protocol") {
    return GitKey::kUnseenCode;
  }
  static constexpr std::string_view kCommandKeys[] = {"core.pager",
                                                      "core.editor",
                                                      "core.sshcommand",
                                                      "core.askpass",
                                                      "core.gitproxy",
                                                      "core.fsmonitor",
                                                      "sequence.editor",
                                                      "diff.external",
                                                      "diff.command",
                                                      "diff.textconv",
                                                      "merge.driver",
                                                      "filter.clean",
                                                      "filter.smudge",
                                                      "filter.process",
                                                      "interactive.difffilter",
                                                      "gpg.program",
                                                      "remote.uploadpack",
                                                      "remote.receivepack",
                                                      "uploadpack.packobjectshook",
                                                      "browser.cmd",
                                                      "man.cmd",
                                                      "difftool.cmd",
                                                      "mergetool.cmd",
                                                      "sendemail.tocmd",
                                                      "sendemail.cccmd",
                                                      "sendemail.sendmailcmd",
                                                      "sendemail.smtpserver"};
  std::string plain = section;
  plain.append(1, '.').append(name);
  bool names_program =
      std::find(std::begin(kCommandKeys), std::end(kCommandKeys), plain) != std::end(kCommandKeys);
  return names_program ? GitKey::kCommandText : GitKey::kPlain;
}

bool is_boolean(std::string_view value) {
  std::string v = ascii_lowered(value);
  return is_one_of(v, {"", "true", "false", "yes", "no", "on", "off", "1", "0"});
}

// What git runs because of one setting (key, and value when known).
void judge_setting(std::string_view key, std::optional<std::string_view> value, CommandTexts* texts,
                   CapabilitySet& capabilities) {
  GitKey kind = classify_git_key(key);
  if (kind == GitKey::kPlain) return;
  if (!value || git_arg_is_dynamic(*value)) {
    capabilities.insert(Capability::ExecDynamic);
    return;
  }
  std::string_view v = *value;
  switch (kind) {
    case GitKey::kCommandText:
      if (!is_boolean(v)) runs_text(std::string(v), texts, capabilities);
      break;
    case GitKey::kPager:
      if (!is_boolean(v)) runs_text(std::string(v), texts, capabilities, true);
      break;
    case GitKey::kAlias:
      if (v.starts_with("!")) {
        runs_text(std::string(v.substr(1)), texts, capabilities);
      } else {
        runs_text(std::string("git ").append(v), texts, capabilities);
      }
      break;
    case GitKey::kHelper:
      if (v.starts_with("!")) {
        runs_text(std::string(v.substr(1)), texts, capabilities);
      } else if (v.find('/') != std::string_view::npos || v.empty()) {
        runs_text(std::string(v), texts, capabilities);
      } else {
        runs_text(std::string("git credential-").append(v), texts, capabilities);
      }
      break;
    case GitKey::kUnseenCode:
      if (ascii_lowered(key).starts_with("protocol.") && ascii_lowered(v) == "never") break;
      capabilities.insert(Capability::ExecDynamic);
      break;
    case GitKey::kPlain:
      break;
  }
}

// "-c key=value": a key alone is a true boolean.
void judge_setting_word(std::string_view word, CommandTexts* texts, CapabilitySet& capabilities) {
  size_t eq = word.find('=');
  if (eq == std::string_view::npos) {
    judge_setting(word, std::string_view("true"), texts, capabilities);
  } else {
    judge_setting(word.substr(0, eq), word.substr(eq + 1), texts, capabilities);
  }
}

// "--config-env=key=VARIABLE": the value comes from the environment.
void judge_config_env(std::string_view word, CapabilitySet& capabilities) {
  size_t eq = word.find('=');
  std::string_view key = word.substr(0, eq);
  if (classify_git_key(key) != GitKey::kPlain) capabilities.insert(Capability::ExecDynamic);
}

// A transport that runs a command: ext::, and programs given for the other
// side (--upload-pack, --receive-pack, --exec).
void judge_transport(Words rest, CapabilitySet& capabilities) {
  for (size_t i = 0; i < rest.size(); ++i) {
    std::string_view word = rest[i];
    if (word.starts_with("ext::")) capabilities.insert(Capability::ExecDynamic);
    for (std::string_view option : {"--upload-pack", "--receive-pack", "--exec", "-u"}) {
      if (option_value(rest, i, option)) capabilities.insert(Capability::ExecDynamic);
    }
  }
}

// Settings given to the new repository: clone -c, --config, --template.
void judge_clone(Words rest, CommandTexts* texts, CapabilitySet& capabilities) {
  for (size_t i = 0; i < rest.size(); ++i) {
    if (auto setting = option_value(rest, i, "-c")) {
      judge_setting_word(*setting, texts, capabilities);
    } else if (auto config = option_value(rest, i, "--config")) {
      judge_setting_word(*config, texts, capabilities);
    } else if (option_value(rest, i, "--template")) {
      capabilities.insert(Capability::ExecDynamic);
    }
  }
}

// The command text of rebase --exec / -x and difftool --extcmd / -x.
void judge_exec_options(Words rest, Names options, CommandTexts* texts,
                        CapabilitySet& capabilities) {
  for (size_t i = 0; i < rest.size(); ++i) {
    for (std::string_view option : options) {
      if (auto text = option_value(rest, i, option)) {
        runs_text(std::string(*text), texts, capabilities);
      }
    }
  }
}

// "git bisect run CMD ARGS...", "git submodule foreach CMD": the words after
// the subcommand run as a command.
void judge_trailing_command(Words rest, std::string_view subcommand, bool as_text,
                            CommandTexts* texts, CapabilitySet& capabilities) {
  auto at = std::find(rest.begin(), rest.end(), subcommand);
  if (at == rest.end()) return;
  std::string text;
  for (auto word = at + 1; word != rest.end(); ++word) {
    if (as_text && text.empty() && is_option(*word)) continue;  // foreach --recursive
    if (!text.empty()) text += ' ';
    text += as_text ? std::string(*word) : shell_quoted(*word);
  }
  if (!text.empty()) runs_text(std::move(text), texts, capabilities);
}

bool remote_subcommand_contacts(Words rest) {
  auto sub = first_operand(rest, {"-t", "-m"});
  if (!sub) return false;
  std::string_view name = rest[*sub];
  if (name == "show") return !has_word(rest, {"-n"});
  return is_one_of(name, {"update", "prune"});
}

void classify_git_subcommand(std::string_view subcommand, Words rest, CommandTexts* texts,
                             CapabilitySet& capabilities) {
  bool dynamic = std::any_of(rest.begin(), rest.end(),
                             [](std::string_view w) { return git_arg_is_dynamic(w); });
  auto add_if = [&](bool condition, Capability c) {
    if (condition) capabilities.insert(c);
  };
  if (subcommand == "push") {
    add_if(dynamic, Capability::ExecDynamic);
    add_if(has_word(rest, {"-f", "--force", "--force-with-lease"}), Capability::HistoryRewrite);
    capabilities.insert(Capability::NetEgress);
    judge_transport(rest, capabilities);
  } else if (is_one_of(subcommand, {"pull", "fetch", "clone", "ls-remote", "fetch-pack",
                                    "send-pack", "send-email", "svn"})) {
    capabilities.insert(Capability::NetEgress);
    judge_transport(rest, capabilities);
    if (subcommand == "clone") judge_clone(rest, texts, capabilities);
  } else if (subcommand == "archive") {
    add_if(has_long_option(rest, {"--remote"}), Capability::NetEgress);
  } else if (subcommand == "submodule") {
    auto sub = first_operand(rest);
    add_if(sub && is_one_of(rest[*sub], {"update", "add"}), Capability::NetEgress);
    judge_trailing_command(rest, "foreach", true, texts, capabilities);
  } else if (subcommand == "reset") {
    add_if(dynamic, Capability::ExecDynamic);
    add_if(has_word(rest, {"--hard"}), Capability::HistoryRewrite);
  } else if (subcommand == "clean") {
    add_if(dynamic, Capability::ExecDynamic);
  } else if (is_one_of(subcommand, {"rebase", "filter-branch", "filter-repo"})) {
    add_if(dynamic, Capability::ExecDynamic);
    capabilities.insert(Capability::HistoryRewrite);
    if (subcommand == "rebase") judge_exec_options(rest, {"--exec", "-x"}, texts, capabilities);
  } else if (subcommand == "commit") {
    add_if(dynamic, Capability::ExecDynamic);
    add_if(has_word(rest, {"--amend"}), Capability::HistoryRewrite);
  } else if (subcommand == "remote") {
    classify_git_remote(rest, capabilities);
    add_if(remote_subcommand_contacts(rest), Capability::NetEgress);
  } else if (subcommand == "config") {
    classify_git_config(rest, capabilities);
  } else if (subcommand == "grep") {
    add_if(std::any_of(rest.begin(), rest.end(),
                       [](std::string_view w) {
                         return w.starts_with("-O") || w.starts_with("--open-files-in-pager");
                       }),
           Capability::ExecDynamic);
  } else if (subcommand == "bisect") {
    judge_trailing_command(rest, "run", false, texts, capabilities);
  } else if (subcommand == "difftool") {
    judge_exec_options(rest, {"--extcmd", "-x"}, texts, capabilities);
  }
}

}  // namespace

// Finds the subcommand past git's global options; options that take a value
// consume the next word as well. Settings given with -c and --config-env
// apply to whatever the subcommand runs.
void classify_git(Words args, CommandTexts* texts, CapabilitySet& capabilities) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view word = args[i];
    if (is_operand(word)) {
      classify_git_subcommand(word, args.subspan(i + 1), texts, capabilities);
      return;
    }
    if (word.starts_with("--exec-path=")) capabilities.insert(Capability::ExecDynamic);
    if (word.starts_with("--config-env=")) judge_config_env(word.substr(13), capabilities);
    if (!is_one_of(word, {"-C", "-c", "--git-dir", "--work-tree", "--namespace", "--super-prefix",
                          "--exec-path", "--config-env"})) {
      continue;
    }
    if (++i >= args.size()) return;
    if (word == "-c") judge_setting_word(args[i], texts, capabilities);
    if (word == "--config-env") judge_config_env(args[i], capabilities);
  }
}

bool git_arg_is_dynamic(std::string_view word) {
  for (std::string_view marker : {"$", "`", "<(", ">("}) {
    if (word.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

void classify_git_remote(std::span<const std::string> words, CapabilitySet& capabilities) {
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (is_operand(word)) {
      Words after = words.subspan(i + 1);
      if (std::any_of(after.begin(), after.end(),
                      [](std::string_view w) { return git_arg_is_dynamic(w); })) {
        capabilities.insert(Capability::ExecDynamic);
      }
      if (is_one_of(word,
                    {"add", "rm", "remove", "rename", "set-url", "set-head", "set-branches"})) {
        capabilities.insert(Capability::GitRemoteModify);
      }
      if (word == "add" && has_word(after, {"--fetch", "-f"})) {
        capabilities.insert(Capability::NetEgress);
      }
      return;
    }
    if (word == "-t" || word == "-m") ++i;
  }
}

// Reading a setting changes nothing; writing one that names a program plants
// code that git runs later, and --edit opens an editor on all of them.
void classify_git_config(std::span<const std::string> words, CapabilitySet& capabilities) {
  bool changing = false;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (word.empty()) return;
    if (is_operand(word)) {
      if (is_one_of(word, {"set", "unset"}) && i + 1 < words.size()) {  // git config set KEY
        changing = true;
        continue;
      }
      if (word == "edit") {
        capabilities.insert(Capability::ExecDynamic);
        return;
      }
      Words after = words.subspan(i + 1);
      bool plain_read = after.empty() && !changing;
      if (!after.empty() && classify_git_key(word) != GitKey::kPlain) {
        capabilities.insert(Capability::ExecDynamic);  // a value given: it is written
      }
      if (word.size() < 7 || !word.starts_with("remote.")) return;
      if (std::any_of(after.begin(), after.end(),
                      [](std::string_view w) { return git_arg_is_dynamic(w); })) {
        capabilities.insert(Capability::ExecDynamic);
      }
      if (!plain_read) capabilities.insert(Capability::GitRemoteModify);
      return;
    }
    if (is_one_of(word, {"-e", "--edit"})) {
      capabilities.insert(Capability::ExecDynamic);
      return;
    }
    if (is_one_of(word, {"-f", "--file", "--blob", "--type", "--default"})) {
      ++i;
    } else if (is_one_of(word, {"--add", "--unset", "--unset-all", "--replace-all",
                                "--remove-section", "--rename-section"})) {
      changing = true;
    }
  }
}

}  // namespace ostrel_core
