// ostrel-classify: shows which capabilities shell commands would need, without
// running them. For users who want to see why a command would be refused, and
// for batch checks over JSON lines.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "ostrel_core/classifier.h"

namespace {

namespace fs = std::filesystem;
using ostrel_core::CapabilitySet;

struct Options {
  std::string repo_root;
  std::string cwd;
  std::string home;
  std::vector<std::string> vars;
  bool jsonl = false;
  std::vector<std::string> commands;
};

// Absolute and lexically normal, without a trailing "/": paths in commands
// are compared to these as text.
fs::path absolute_directory(const std::string& dir) {
  fs::path path = fs::absolute(dir).lexically_normal();
  if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  return path;
}

ostrel_core::Context make_context(const Options& options) {
  ostrel_core::Context context;
  context.repo_root = absolute_directory(options.repo_root.empty() ? "." : options.repo_root);
  context.cwd = options.cwd.empty() ? context.repo_root : absolute_directory(options.cwd);
  if (!options.home.empty()) {
    context.home = options.home;
  } else {
    const char* home = std::getenv("HOME");
    context.home = home ? home : "/tmp";
  }
  for (const std::string& var : options.vars) {
    size_t eq = var.find('=');
    context.vars[var.substr(0, eq)] = var.substr(eq + 1);
  }
  return context;
}

// Display texts in declaration order joined with ", ", or "(none)".
std::string describe(const CapabilitySet& capabilities) {
  if (capabilities.empty()) return "(none)";
  std::string line;
  for (auto capability : capabilities) {
    if (!line.empty()) line += ", ";
    line += ostrel_core::display_text(capability);
  }
  return line;
}

// One answer for one input line: the capabilities, or an error for a line
// that is empty, not valid UTF-8 or not a JSON string.
nlohmann::json json_line(const std::string& line, ostrel_core::Classifier& classifier,
                         const ostrel_core::Context& context) {
  if (line.empty()) return {{"error", "empty line: expected a JSON string holding a command"}};
  nlohmann::json input;
  try {
    input = nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception& e) {
    return {{"error", e.what()}};
  }
  if (!input.is_string()) return {{"error", "expected a JSON string holding a command"}};
  std::string command = input.get<std::string>();
  nlohmann::json texts = nlohmann::json::array();
  for (auto capability : classifier.classify(command, context)) {
    texts.push_back(std::string(ostrel_core::display_text(capability)));
  }
  return {{"capabilities", texts}, {"command", command}};
}

// Every input line gets exactly one output line, in order. An error message
// quotes the input, which may hold bytes that are not UTF-8: they are
// replaced in the output.
void classify_json_lines(ostrel_core::Classifier& classifier, const ostrel_core::Context& context) {
  std::string line;
  while (std::getline(std::cin, line)) {
    nlohmann::json answer;
    try {
      answer = json_line(line, classifier, context);
    } catch (const std::exception& e) {
      answer = {{"error", e.what()}};
    }
    std::cout << answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  }
}

void add_options(CLI::App& app, Options& options) {
  app.add_option("--repo-root", options.repo_root,
                 "Project root; paths at or below it are inside (default: current directory)");
  app.add_option("--cwd", options.cwd,
                 "Directory that relative paths start from (default: the project root)");
  app.add_option("--home", options.home, "Home directory (default: $HOME, or /tmp when unset)");
  app.add_option("--var", options.vars, "A shell variable the classifier may expand")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false)  // one value per --var; later words are commands
      ->check([](const std::string& value) -> std::string {
        size_t eq = value.find('=');
        return eq == std::string::npos || eq == 0 ? "expected NAME=VALUE" : "";
      });
  auto* jsonl = app.add_flag(
      "--jsonl", options.jsonl,
      "Read one JSON string per line from standard input; write one JSON object per line");
  app.add_option("COMMAND", options.commands, "Command texts to classify (never run)")
      ->excludes(jsonl);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Shows the capabilities shell commands would need, without running them."};
  app.name("ostrel-classify");
  Options options;
  add_options(app, options);
  try {
    app.parse(argc, argv);
    if (!options.jsonl && options.commands.empty()) {
      throw CLI::ValidationError("give COMMAND arguments or --jsonl");
    }
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "ostrel-classify: " << e.what() << "\n\n" << app.help();
    return 2;
  }

  ostrel_core::Context context = make_context(options);
  ostrel_core::Classifier classifier;
  if (options.jsonl) {
    classify_json_lines(classifier, context);
  } else {
    for (const std::string& command : options.commands) {
      std::cout << describe(classifier.classify(command, context)) << "\n";
    }
  }
  return 0;
}
