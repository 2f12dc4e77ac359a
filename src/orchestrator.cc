#include "orchestrator.h"

#include <iostream>

#include "agent/agent.h"
#include "config.h"
#include "hw.h"
#include "interactive.h"
#include "tui/render.h"

namespace orchestrator {

Status run_prompt(const std::filesystem::path& project, const std::string& base_url,
                  const std::string& model_name, const std::string& prompt, bool playbook,
                  bool json) {
  agent::Agent agent(base_url, project, config::DEFAULT_CONTEXT_TOKENS, model_name, playbook,
                     /*step_tracking=*/json);
  if (json) {
    // The header line is a courtesy: without hardware figures the run goes on without it.
    if (auto hw = hw::detect(); hw.ok()) {
      const hw::HardwareInfo& info = hw.value();
      tui::json_hw_info(info.chip, "remote", info.total_gb - info.available_gb, info.total_gb);
    }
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
  if (prompt) return run_prompt(project, api_url, model_name, *prompt, playbook, json);
  return run_interactive(api_url, project, model_name, playbook);
}

Status run(const RunOptions& options) {
  if (options.api_url) {
    return run_remote(options.project, *options.api_url, options.model_name, options.prompt,
                      options.playbook, options.json);
  }
  return Error("Local model mode is not available yet");
}

}  // namespace orchestrator
