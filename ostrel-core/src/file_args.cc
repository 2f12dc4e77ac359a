// File-argument rules by command base name. A path that cannot be normalised
// (an unresolvable variable, a backtick substitution, a brace expansion, a
// glob that may match "..") counts as outside the project where the command
// changes it, and is ignored where the command only reads it.
#include "file_args.h"

#include <algorithm>
#include <initializer_list>

#include "paths.h"

namespace ostrel_core {
namespace {

using Names = std::initializer_list<std::string_view>;
using Paths = std::span<const std::string_view>;

bool is_one_of(std::string_view word, Names names) {
  return std::find(names.begin(), names.end(), word) != names.end();
}

bool is_inside_or_scratch(std::string_view path, const Context& context) {
  return is_inside_repo(path, context) || is_scratch_path(path);
}

void delete_paths(Paths paths, std::span<const std::string> args, const Context& context,
                  CapabilitySet& capabilities) {
  for (std::string_view arg : paths) {
    auto path = normalize_path(arg, context);
    if (!path) {
      capabilities.insert(Capability::DeleteOutsideRepo);
      capabilities.insert(Capability::ExecDynamic);
      continue;
    }
    add_secret(*path, context, capabilities);
    capabilities.insert(delete_capability(*path, context));
  }
  // rm $X or rm -`...` with no path argument: what is deleted is unknown.
  bool substitutes = std::any_of(args.begin(), args.end(), [](std::string_view a) {
    return a.find_first_of("$`") != std::string_view::npos;
  });
  if (paths.empty() && substitutes) capabilities.insert(Capability::ExecDynamic);
}

// The last path is the destination, the others are sources that are read.
void copy_paths(Paths paths, const Context& context, CapabilitySet& capabilities) {
  if (paths.empty()) return;
  for (std::string_view source : paths.first(paths.size() - 1)) {
    if (auto path = normalize_path(source, context)) add_secret(*path, context, capabilities);
  }
  auto destination = normalize_path(paths.back(), context);
  if (!destination) {
    capabilities.insert(Capability::WriteOutsideRepo);
    capabilities.insert(Capability::ExecDynamic);
    return;
  }
  add_secret(*destination, context, capabilities);
  capabilities.insert(write_capability(*destination, context));
}

void write_paths(Paths paths, const Context& context, CapabilitySet& capabilities) {
  for (std::string_view arg : paths) {
    auto path = normalize_path(arg, context);
    capabilities.insert(path ? write_capability(*path, context) : Capability::WriteOutsideRepo);
  }
}

void change_mode_of_paths(Paths paths, const Context& context, CapabilitySet& capabilities) {
  for (std::string_view arg : paths) {
    if (auto path = normalize_path(arg, context)) {
      capabilities.insert(write_capability(*path, context));
    }
  }
}

void read_paths(Paths paths, const Context& context, CapabilitySet& capabilities) {
  for (std::string_view arg : paths) {
    if (auto path = normalize_path(arg, context)) add_secret(*path, context, capabilities);
  }
}

// dd names its files in operands: of= is written, if= is read.
void dd_operands(std::span<const std::string> args, const Context& context,
                 CapabilitySet& capabilities) {
  for (std::string_view arg : args) {
    if (arg.size() < 3) continue;
    std::string_view operand = arg.substr(0, 3);
    if (operand == "of=") {
      auto path = normalize_path(arg.substr(3), context);
      capabilities.insert(path ? write_capability(*path, context) : Capability::WriteOutsideRepo);
    } else if (operand == "if=") {
      if (auto path = normalize_path(arg.substr(3), context))
        add_secret(*path, context, capabilities);
    }
  }
}

}  // namespace

std::vector<std::string_view> extract_path_args(std::span<const std::string> args) {
  std::vector<std::string_view> paths;
  for (std::string_view arg : args) {
    if (arg.empty() || arg[0] != '-') paths.push_back(arg);
  }
  return paths;
}

Capability write_capability(std::string_view path, const Context& context) {
  return is_inside_or_scratch(path, context) ? Capability::WriteInsideRepo
                                             : Capability::WriteOutsideRepo;
}

Capability delete_capability(std::string_view path, const Context& context) {
  return is_inside_or_scratch(path, context) ? Capability::DeleteInsideRepo
                                             : Capability::DeleteOutsideRepo;
}

void add_secret(std::string_view path, const Context& context, CapabilitySet& capabilities) {
  if (is_sensitive_path(path, context)) capabilities.insert(Capability::ReadSecretPath);
}

CapabilitySet classify_file_args(std::string_view base, std::span<const std::string> args,
                                 const Context& context) {
  CapabilitySet capabilities;
  if (base == "dd") {
    dd_operands(args, context, capabilities);
    return capabilities;
  }
  bool deletes = is_one_of(base, {"rm", "rmdir", "unlink"});
  bool copies = is_one_of(base, {"cp", "mv", "install"});
  bool writes = is_one_of(base, {"tee", "touch", "mkdir"});
  bool changes_mode = is_one_of(base, {"chmod", "chown", "chgrp"});
  bool reads = is_one_of(
      base, {"cat",  "awk",  "sed",  "cut",  "xxd",  "wc",   "tr",   "od",   "less",    "more",
             "head", "tail", "grep", "sort", "uniq", "diff", "file", "stat", "strings", "hexdump"});
  if (!deletes && !copies && !writes && !changes_mode && !reads) return capabilities;
  std::vector<std::string_view> paths = extract_path_args(args);
  if (deletes) delete_paths(paths, args, context, capabilities);
  if (copies) copy_paths(paths, context, capabilities);
  if (writes) write_paths(paths, context, capabilities);
  if (changes_mode) change_mode_of_paths(paths, context, capabilities);
  if (reads) read_paths(paths, context, capabilities);
  return capabilities;
}

}  // namespace ostrel_core
