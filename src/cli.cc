/*
 * Turns argv into a Cli with CLI11, then checks it and builds the RunOptions. parse_command_line
 * registers every option on a fresh Cli through add_options, so parsed values land straight in its
 * fields, and help, version and parse errors come back as an exit status instead of a Cli.
 * check_startup takes only a parsed Cli. It runs its checks in a fixed order: project directory,
 * format, playbook, the --allow names, and then either the API key (remote URL) or llama-server
 * discovery (local). TRY stops it at the first failure.
 */
#include "cli.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>
#include <system_error>

#include "config.h"

namespace fs = std::filesystem;

namespace {

// Each option is bound by reference to a field of cli, so cli must outlive the parse. An option
// that is absent leaves the field at its Cli default.
void add_options(CLI::App& app, Cli& cli) {
  // PROJECT is the only required argument; the empty type_name keeps a type placeholder out of its
  // help line.
  app.add_option("PROJECT", cli.project, "Project directory to work in")->required()->type_name("");
  app.add_option("-p,--prompt", cli.prompt,
                 "Non-interactive prompt mode: send one prompt, stream output, exit")
      ->type_name("PROMPT");
  app.add_option("--playbook", cli.playbook,
                 "Use the network-debug playbook (allows diagnostic commands like curl, dig, "
                 "traceroute)")
      ->type_name("NAME");
  app.add_option("--model", cli.model, "Path to a custom GGUF model file (BYOM)")
      ->type_name("MODEL");
  app.add_option("--port", cli.port, "Port for llama-server (default: 8787)")->type_name("PORT");
  app.add_option("--llama-server", cli.llama_server, "Path to llama-server binary")
      ->type_name("LLAMA_SERVER");
  app.add_option("--api-url", cli.api_url,
                 "Connect to a remote OpenAI-compatible API instead of launching a local "
                 "llama-server. Example: --api-url http://192.168.1.50:8080")
      ->type_name("API_URL");
  app.add_option("--api-key-env", cli.api_key_env,
                 "Environment variable holding the API key for --api-url, sent as a Bearer token. "
                 "Default: QUILLOMERE_API_KEY, then OPENAI_API_KEY")
      ->type_name("NAME");
  app.add_option("--model-name", cli.model_name,
                 "Model name to send in API requests (for llama-swap routing). Default: \"local\" "
                 "for local llama-server")
      ->type_name("MODEL_NAME");
  app.add_option("--format", cli.format,
                 "Output format. Use \"json\" for JSON-lines output (for machine consumption)")
      ->type_name("FORMAT");
  // The names are only collected here, and repeating the flag appends to the vector.
  // granted_capabilities checks them later.
  app.add_option("--allow", cli.allow,
                 "Let shell commands use this capability without asking, for the whole run "
                 "(repeatable; the names ostrel-classify prints, e.g. net-egress)")
      ->type_name("CAPABILITY")
      ->allow_extra_args(false);  // one name per --allow, so PROJECT is never taken for one
  app.add_flag("--no-sandbox", cli.no_sandbox,
               "Run shell commands without the OS sandbox (they are only checked by the "
               "classifier, not confined)");
}

// The capabilities --allow accepts: every one but pipe-to-shell, which is always refused.
Result<ostrel_core::CapabilitySet> granted_capabilities(const std::vector<std::string>& names) {
  // Each name is compared with display_text of every entry in kAllCapabilities. A repeated name
  // inserts into the set again with no effect, and the first bad name ends the loop with an error.
  ostrel_core::CapabilitySet granted;
  for (const std::string& name : names) {
    auto known = std::find_if(
        ostrel_core::kAllCapabilities.begin(), ostrel_core::kAllCapabilities.end(),
        [&](ostrel_core::Capability c) { return ostrel_core::display_text(c) == name; });
    // The forbidden case is tested before the unknown case, so a real but refused name gets its
    // own message.
    if (known != ostrel_core::kAllCapabilities.end() &&
        *known == ostrel_core::Capability::PipeToShell) {
      return Error(
          "pipe-to-shell cannot be allowed: piping a download into a shell is always "
          "refused");
    }
    // An unknown name gets an error that lists every grantable capability, which is the full list
    // minus PipeToShell; "--allow foo" gives "Unknown capability: foo. Available: ..." followed by
    // display_list's rendering of that set.
    if (known == ostrel_core::kAllCapabilities.end()) {
      ostrel_core::CapabilitySet grantable;
      for (ostrel_core::Capability c : ostrel_core::kAllCapabilities) grantable.insert(c);
      grantable.erase(ostrel_core::Capability::PipeToShell);
      return Error(fmt::format("Unknown capability: {}. Available: {}", name,
                               ostrel_core::display_list(grantable)));
    }
    granted.insert(*known);
  }
  return granted;
}

// Every parse failure is formatted as "error: <CLI11 message>", then a one-line usage and a
// pointer to --help.
std::string usage_message(const CLI::App*, const CLI::Error& e) {
  return fmt::format(
      "error: {}\n\nUsage: quillomere [OPTIONS] PROJECT\n\nFor more information, try '--help'.\n",
      e.what());
}

}  // namespace

// CLI11 reports help and version as ParseErrors with exit code 0, and app.exit prints them on out.
// Any other parse error goes to err through usage_message.
std::variant<Cli, int> parse_command_line(int argc, const char* const* argv, std::ostream& out,
                                          std::ostream& err) {
  Cli cli;
  CLI::App app("Local AI coding agent. Quiet and quick.", "quillomere");
  // During parse CLI11 treats this flag as a ParseError, so it ends in the catch below with status
  // 0.
  app.set_version_flag("-V,--version", "quillomere 0.1.0");
  app.failure_message(usage_message);
  add_options(app, cli);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e, out, err);
    // Every nonzero CLI11 code becomes 2, so callers only ever see 0 or 2.
    return status == 0 ? 0 : 2;
  }
  return cli;
}

// When several inputs are wrong, the order of the checks decides which message the user sees,
// because only the first failure is returned.
Result<RunOptions> check_startup(const Cli& cli) {
  RunOptions run;
  std::error_code ec;
  // canonical sets ec when the path does not exist, and that is the existence check. On success
  // run.project is absolute, with symlinks resolved.
  run.project = fs::canonical(cli.project, ec);
  if (ec) return Error(fmt::format("Directory {} does not exist.", cli.project));
  // A regular file passes canonical, so this separate check is what rejects a file given as
  // PROJECT.
  if (!fs::is_directory(run.project, ec)) {
    return Error(fmt::format("{} is not a directory.", run.project.string()));
  }
  if (cli.format != "text" && cli.format != "json") {
    return Error(fmt::format("Unknown format: {}. Available: text, json", cli.format));
  }
  // network-debug is the only name accepted. Below it is reduced to a bool, so the name itself is
  // not kept.
  if (cli.playbook && *cli.playbook != "network-debug") {
    return Error(fmt::format("Unknown playbook: {}. Available: network-debug", *cli.playbook));
  }
  run.granted = TRY(granted_capabilities(cli.allow));
  // With --api-url no local server is launched, so discovery is skipped and run.llama_server stays
  // empty. Without it, no API key is read and api_key stays empty.
  if (cli.api_url) {
    run.api_key = TRY(llm::api_key_from_environment(cli.api_key_env));
  } else {
    run.llama_server = TRY(config::find_llama_server(cli.llama_server));
  }
  run.model_name = cli.model_name;
  run.model = cli.model;
  run.api_url = cli.api_url;
  run.prompt = cli.prompt;
  run.port = cli.port;
  run.playbook = cli.playbook.has_value();
  // Any value other than "json" means text here, which holds because the format was already
  // limited to text or json above.
  run.format = cli.format == "json" ? OutputFormat::Json : OutputFormat::Text;
  run.sandbox = !cli.no_sandbox;
  return run;
}
