#include "orchestrator.h"

#include <fmt/format.h>

#include <iostream>

#include "agent/agent.h"
#include "config.h"
#include "hw.h"
#include "interactive.h"
#include "llm/client.h"
#include "sandbox/sandbox.h"
#include "server.h"
#include "server_log.h"
#include "tools/command_policy.h"
#include "tui/render.h"

namespace orchestrator {
namespace {

// The start-up lines on what shell commands may do: what --allow granted,
// and what confines them. Just before the mode runs.
void announce_policy(const RunOptions& options, const Session& session) {
  if (!options.granted.empty()) {
    std::cout << "Allowed with --allow: " << ostrel_core::display_list(options.granted) << "\n";
  }
  std::cout << session.agent.policy.announcement().line << "\n" << std::flush;
}

// The mode the options ask for, once the model is served.
Status run_mode(const RunOptions& options, const Session& session) {
  announce_policy(options, session);
  if (options.prompt) return run_prompt(session, *options.prompt, options.format);
  return run_interactive(session);
}

// With an API URL: the URL as given is the base URL, and nothing is started.
// Only a remote server gets the API key; the local one never sees it.
Status run_remote(const RunOptions& options) {
  std::cout << "Connecting to remote API: " << *options.api_url << "\n" << std::flush;
  Session session = session_for(options, *options.api_url);
  session.model.client.api_key = options.api_key;
  if (options.api_key) {
    std::cout << "Using the API key from " << options.api_key->variable() << "\n" << std::flush;
  }
  return run_mode(options, session);
}

}  // namespace

Session session_for(const RunOptions& options, const std::string& base_url) {
  Session session;
  session.model.base_url = base_url;
  session.model.model_name = options.model_name;
  session.agent.project = options.project;
  session.agent.playbook = options.playbook;
  ostrel_core::CapabilitySet allowed = tools::mode_capabilities(options.playbook);
  allowed.merge(options.granted);
  session.agent.policy = tools::CommandPolicy(allowed, options.sandbox);
  return session;
}

Status run_prompt(const Session& session, const std::string& prompt, OutputFormat format) {
  agent::Agent agent(session.agent, agent::connect(session.model));
  if (format == OutputFormat::Json) {
    // The header line is a courtesy: without hardware figures the run goes on without it.
    if (auto hw = hw::detect(); hw.ok()) {
      const hw::HardwareInfo& info = hw.value();
      tui::json_hw_info(info.chip, "remote", info.total_gb - info.available_gb, info.total_gb);
    }
    sandbox::Announcement sandbox = session.agent.policy.announcement();
    tui::json_sandbox(sandbox.confined, sandbox.line);
    agent::CallbackSink sink([](agent::AgentEvent e) { tui::json_event(std::move(e)); });
    return agent.process_message(prompt, sink);
  }
  tui::RenderState state;
  agent::CallbackSink sink(
      [&state](agent::AgentEvent e) { tui::print_event(std::move(e), state); });
  return agent.process_message(prompt, sink);
}

namespace {

void say(const std::string& line) {
  std::cout << line << "\n" << std::flush;
}

// The model file for the local server, announced on its line.
Result<std::filesystem::path> choose_model(const std::optional<std::string>& model,
                                           const hw::HardwareInfo& hardware) {
  if (!model) {
    std::filesystem::path path = TRY(config::find_or_extract_bundled_model(hardware));
    const config::BuiltinModel& builtin = config::BUILTIN_MODEL;
    say(fmt::format("Model: {} {} ({:.1f} GiB) ✓", builtin.display_name, builtin.quantization,
                    builtin.size_gib));
    return path;
  }
  std::error_code ec;
  if (!std::filesystem::exists(*model, ec))
    return Error(fmt::format("Model file not found: {}", *model));
  say(fmt::format("Model: {} (user-provided)", *model));
  return std::filesystem::path(*model);
}

// Without an API URL: our own llama-server, started, used and stopped.
Status run_local(const RunOptions& options) {
  hw::HardwareInfo hardware = TRY_CONTEXT(hw::detect(), "Hardware detection failed");
  say("Hardware: " + hardware.display());
  std::filesystem::path model = TRY(choose_model(options.model, hardware));
  config::ServerConfig server_config;
  server_config.model_path = model;
  server_config.port = options.port;
  Result<std::filesystem::path> log = server::log_file_for(options.port);
  if (log.ok()) server_config.log_file = log.value();
  // Discarding the manager on any early return kills the server at once.
  server::ServerManager manager(server_config, options.llama_server);
  say("Starting llama-server...");
  say(log.ok() ? "Server log: " + log.value().string()
               : "Server log: none (" + log.error().message() + ")");
  TRY_CONTEXT(manager.start(), "Failed to start llama-server");
  say("✓ Health check: ok");
  Session session = session_for(options, fmt::format("http://127.0.0.1:{}", options.port));
  if (options.prompt) {
    Status result = run_mode(options, session);
    manager.stop();
    return result;
  }
  TRY(run_mode(options, session));
  manager.stop();
  return {};
}

}  // namespace

Status run(const RunOptions& options) {
  if (options.api_url) return run_remote(options);
  return run_local(options);
}

}  // namespace orchestrator
