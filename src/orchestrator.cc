#include "orchestrator.h"

#include <fmt/format.h>

#include <iostream>

#include "agent/agent.h"
#include "config.h"
#include "hw.h"
#include "interactive.h"
#include "sandbox/sandbox.h"
#include "server.h"
#include "tools/bash.h"
#include "tui/render.h"

namespace orchestrator {
namespace {

sandbox::Announcement sandbox_announcement(bool playbook) {
  return sandbox::announcement(tools::bash::mode_capabilities(playbook));
}

// The start-up line on what confines shell commands, just before the mode runs.
void announce_sandbox(bool playbook) {
  std::cout << sandbox_announcement(playbook).line << "\n" << std::flush;
}

}  // namespace

Status run_prompt(const std::filesystem::path& project, const std::string& base_url,
                  const std::string& model_name, const std::string& prompt, bool playbook,
                  bool json) {
  agent::Agent agent(agent::connect({base_url, model_name}), project,
                     config::DEFAULT_CONTEXT_TOKENS, playbook, /*step_tracking=*/json);
  if (json) {
    // The header line is a courtesy: without hardware figures the run goes on without it.
    if (auto hw = hw::detect(); hw.ok()) {
      const hw::HardwareInfo& info = hw.value();
      tui::json_hw_info(info.chip, "remote", info.total_gb - info.available_gb, info.total_gb);
    }
    sandbox::Announcement sandbox = sandbox_announcement(playbook);
    tui::json_sandbox(sandbox.confined, sandbox.line);
    agent::CallbackSink sink([](agent::AgentEvent e) { tui::json_event(std::move(e)); });
    return agent.process_message(prompt, sink);
  }
  tui::RenderState state;
  agent::CallbackSink sink(
      [&state](agent::AgentEvent e) { tui::print_event(std::move(e), state); });
  return agent.process_message(prompt, sink);
}

Status run_remote(const std::filesystem::path& project, const std::string& api_url,
                  const std::string& model_name, const std::optional<std::string>& prompt,
                  bool playbook, bool json) {
  std::cout << "Connecting to remote API: " << api_url << "\n" << std::flush;
  announce_sandbox(playbook);
  if (prompt) return run_prompt(project, api_url, model_name, *prompt, playbook, json);
  return run_interactive(api_url, project, model_name, playbook);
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
  // Discarding the manager on any early return kills the server at once.
  server::ServerManager manager(server_config, options.llama_server);
  say("Starting llama-server...");
  TRY_CONTEXT(manager.start(), "Failed to start llama-server");
  say("✓ Health check: ok");
  announce_sandbox(options.playbook);
  std::string base_url = fmt::format("http://127.0.0.1:{}", options.port);
  if (options.prompt) {
    Status result = run_prompt(options.project, base_url, options.model_name, *options.prompt,
                               options.playbook, options.json);
    manager.stop();
    return result;
  }
  TRY(run_interactive(base_url, options.project, options.model_name, options.playbook));
  manager.stop();
  return {};
}

}  // namespace

Status run(const RunOptions& options) {
  if (!options.sandbox) sandbox::turn_off();
  if (options.api_url) {
    return run_remote(options.project, *options.api_url, options.model_name, options.prompt,
                      options.playbook, options.json);
  }
  return run_local(options);
}

}  // namespace orchestrator
