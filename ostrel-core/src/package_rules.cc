// Package rules: installing packages, and running packages that a runner
// downloads first (npx, npm exec, pnpm and yarn dlx, bunx, uvx, uv tool run,
// pipx, go run pkg@version), which also reaches the network. Installing a
// project's own dependencies (npm install with only options, pip install -e
// .) and installing into a chosen folder with pip do not count.
#include <algorithm>

#include "commands.h"
#include "rule_words.h"

namespace ostrel_core {
namespace {

bool pip_installs(Words args) {
  if (!has_word(args, {"install"})) return false;
  if (args.size() == 1) return true;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (is_one_of(args[i], {"-e", "--editable"}) && args[i + 1] == ".") return false;
    if (is_one_of(args[i], {"-t", "--target"})) return false;
  }
  return true;
}

bool node_manager_installs(Words args) {
  if (args.empty() || !is_one_of(args[0], {"i", "add", "install"})) return false;
  if (has_word(args, {"-g", "--global"})) return true;
  return std::any_of(args.begin() + 1, args.end(),
                     [](std::string_view a) { return is_operand(a); });
}

// The subcommand: the first operand, if it is one of `names`.
bool subcommand_is(Words args, Names names) {
  auto sub = first_operand(args);
  return sub && is_one_of(args[*sub], names);
}

// The words after the subcommand.
Words after_subcommand(Words args) {
  auto sub = first_operand(args);
  return sub ? args.subspan(*sub + 1) : Words();
}

bool uv_downloads_and_runs(Words args) {
  if (subcommand_is(args, {"tool"})) {
    return subcommand_is(after_subcommand(args), {"run", "install", "upgrade"});
  }
  return subcommand_is(args, {"run"}) && has_long_option(args, {"--with"});
}

// go run with a package at a version (example.com/tool@v1) fetches it.
bool go_runs_remote_package(Words args) {
  if (!subcommand_is(args, {"run"})) return false;
  Words rest = after_subcommand(args);
  auto package = first_operand(rest);
  return package && rest[*package].find('@') != std::string::npos;
}

struct PackageUse {
  bool installs = false;
  bool downloads = false;  // reaches the network for what it installs or runs
};

PackageUse package_use(CommandRule rule, Words args) {
  bool first_is_install = !args.empty() && args[0] == "install";
  switch (rule) {
    case CommandRule::kPip:
      return {pip_installs(args), false};
    case CommandRule::kNpm:
      if (subcommand_is(args, {"exec", "x"})) return {true, true};
      return {node_manager_installs(args), false};
    case CommandRule::kNpx:
      if (args.empty() || has_word(args, {"--no-install", "--no", "--offline"})) return {};
      return {true, true};
    case CommandRule::kYarn:
      if (subcommand_is(args, {"dlx"})) return {true, true};
      return {node_manager_installs(args), false};
    case CommandRule::kBun:
      if (subcommand_is(args, {"x"})) return {true, true};
      return {node_manager_installs(args), false};
    case CommandRule::kBunx:
    case CommandRule::kUvx:
      return {!args.empty(), !args.empty()};
    case CommandRule::kUv:
      if (subcommand_is(args, {"pip"})) {
        bool installs = pip_installs(after_subcommand(args));
        return {installs, installs};
      }
      if (uv_downloads_and_runs(args)) return {true, true};
      return {subcommand_is(args, {"add"}), false};
    case CommandRule::kPipx:
      if (subcommand_is(args, {"run", "install", "install-all", "inject", "upgrade", "upgrade-all",
                               "reinstall", "reinstall-all", "runpip"})) {
        return {true, true};
      }
      return {};
    case CommandRule::kGo:
      if (go_runs_remote_package(args)) return {true, true};
      return {first_is_install, false};
    case CommandRule::kCargo:
    case CommandRule::kGem:
      return {first_is_install, first_is_install};
    case CommandRule::kSystemPackages:
      return {has_word(args, {"install", "-S"}), false};
    case CommandRule::kBrew: {
      bool installs = has_word(args, {"install", "-S"});
      return {installs, installs};
    }
    default:
      return {};
  }
}

}  // namespace

void classify_package_install(CommandRule rule, std::span<const std::string> args,
                              CapabilitySet& capabilities) {
  PackageUse use = package_use(rule, args);
  if (use.installs) capabilities.insert(Capability::PackageInstall);
  if (use.downloads) capabilities.insert(Capability::NetEgress);
}

}  // namespace ostrel_core
