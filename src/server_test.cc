// The model server manager with the stand-in as llama-server.
#include "server.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "ports.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A stand-in llama-server steered by its folder, which it finds through the
// environment it inherits from us.
struct Local {
  explicit Local(const nlohmann::json& script) : dir(script) {
    setenv("STANDIN_DIR", dir.path().c_str(), 1);
    config.model_path = "/models/m.gguf";
    config.port = free_loopback_port();
  }
  ~Local() { unsetenv("STANDIN_DIR"); }
  ServerManager manager() { return ServerManager(config, stand_in_executable()); }
  StandInDir dir;
  config::ServerConfig config;
};

}  // namespace

TEST(ServerManagerTest, StartsWithItsArgumentsWaitsThroughLoadingAndStops) {
  // The scripted loading_ms of 1200 is why start is expected to take over a second.
  Local local(nlohmann::json{{"refuse_ms", 300}, {"loading_ms", 1200}});
  ServerManager manager = local.manager();
  auto started = Clock::now();
  Status s = manager.start();
  ASSERT_TRUE(s.ok()) << s.error().report();
  EXPECT_GT(Clock::now() - started, 1s);
  // Only the model path and port were set in the config, so the rest of this argument list is what
  // the manager passes by default.
  EXPECT_EQ(local.dir.args(),
            (std::vector<std::string>{"--model", "/models/m.gguf", "--port",
                                      std::to_string(local.config.port), "--ctx-size", "32768",
                                      "--n-gpu-layers", "-1", "--jinja"}));
  pid_t pid = *manager.pid();
  EXPECT_TRUE(process_alive(pid));
  manager.stop();
  EXPECT_FALSE(manager.pid());
  EXPECT_FALSE(process_alive(pid));
  // A second stop, with no process left, must return without effect.
  manager.stop();  // nothing left to do
}

TEST(ServerManagerTest, PortInUseIsReportedBeforeAnythingStarts) {
  Local local(nlohmann::json::object());
  ServerManager manager = local.manager();
  Status s = [&] {
    // BusyPort lives only inside the lambda, so the port is held during start and released right
    // after.
    BusyPort busy(local.config.port);
    return manager.start();
  }();
  ASSERT_FALSE(s.ok());
  // The message suggests the next port, here the configured port plus one.
  EXPECT_EQ(s.error().message(),
            "Port " + std::to_string(local.config.port) +
                " is already in use. Another instance of quillomere or another service may be "
                "running. Try: quillomere --port " +
                std::to_string(local.config.port + 1) + " <project>");
  EXPECT_FALSE(manager.pid());
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(local.dir.args().empty());  // never launched
}

TEST(ServerManagerTest, StubbornServerIsKilledAfterTheGraceTime) {
  Local local(nlohmann::json{{"sigterm", "ignore"}});
  ServerManager manager = local.manager();
  ASSERT_TRUE(manager.start().ok());
  pid_t pid = *manager.pid();
  auto started = Clock::now();
  manager.stop();
  auto took = Clock::now() - started;
  // The lower bound shows stop waited out the grace time before killing; the upper bound shows it
  // did not wait forever.
  EXPECT_GT(took, 4500ms);
  EXPECT_LT(took, 8s);
  EXPECT_FALSE(process_alive(pid));
}

TEST(ServerManagerTest, ServerThatDiesAtOnceFailsFast) {
  Local local(nlohmann::json{{"exit_at_start", 1}});
  ServerManager manager = local.manager();
  auto started = Clock::now();
  Status s = manager.start();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(),
            "llama-server exited before its health check passed (exit status 1)");
  // Failing fast means start notices the exit instead of waiting out the health time-out.
  EXPECT_LT(Clock::now() - started, 10s);
}

TEST(ServerManagerTest, ServerThatSaysWhyAndExitsShowsItsLastLines) {
  nlohmann::json script = {
      {"exit_at_start", 1},
      {"print_at_start",
       {"main: loading model", "",
        "gguf_init_from_file_impl: invalid magic characters: 'not ', expected 'GGUF'",
        "main: exiting due to model loading error"}}};
  // The empty line in print_at_start tests that blank lines are left out of the shown lines but
  // kept in the log.
  Local local(script);
  TempDir logs;
  local.config.log_file = logs / "llama-server.log";
  ServerManager manager = local.manager();
  Status s = manager.start();
  ASSERT_FALSE(s.ok());
  // Shown lines are indented four spaces and the message names the log file holding the full
  // output.
  EXPECT_EQ(s.error().message(),
            "llama-server exited before its health check passed (exit status 1)\n\n"
            "llama-server's last lines (all of its output is in " +
                (logs / "llama-server.log").string() +
                "):\n"
                "    main: loading model\n"
                "    gguf_init_from_file_impl: invalid magic characters: 'not ', expected 'GGUF'\n"
                "    main: exiting due to model loading error");
  // The log holds the output byte for byte, blank line and final newline included.
  EXPECT_EQ(read_file(logs / "llama-server.log"),
            "main: loading model\n\ngguf_init_from_file_impl: invalid magic characters: 'not ', "
            "expected 'GGUF'\nmain: exiting due to model loading error\n");
}

TEST(ServerManagerTest, TimeOutShowsTheLastLinesEvenWithoutALogFile) {
  // With no log_file configured, the heading names no file.
  Local local(nlohmann::json{{"loading_ms", 60000}, {"print_at_start", {"still loading"}}});
  ServerManager manager = local.manager();
  Status s = manager.start(1s);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "llama-server health check timed out after 1s. Check if port " +
                                     std::to_string(local.config.port) +
                                     " is already in use.\n\nllama-server's last lines:\n"
                                     "    still loading");
}

TEST(ServerManagerTest, OutputOfARunningServerIsLoggedUntilItStops) {
  // 300000 bytes is more than twice the 64 KiB kept in memory, so this checks the log gets
  // everything while the server runs.
  Local local(nlohmann::json{{"print_bytes_at_start", 300000}});
  TempDir logs;
  local.config.log_file = logs / "llama-server.log";
  ServerManager manager = local.manager();
  ASSERT_TRUE(manager.start().ok());
  manager.stop();
  std::string logged = read_file(logs / "llama-server.log");
  EXPECT_GT(logged.size(), 300000u);
  EXPECT_TRUE(logged.ends_with("filler done\n"));
}

TEST(ServerManagerTest, HealthTimeOutAndDiscardingKillsTheServer) {
  Local local(nlohmann::json{{"loading_ms", 60000}});
  pid_t pid;
  {
    ServerManager manager = local.manager();
    Status s = manager.start(1s);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "llama-server health check timed out after 1s. Check if port " +
                                       std::to_string(local.config.port) + " is already in use.");
    pid = *manager.pid();
    EXPECT_TRUE(process_alive(pid));
  }
  // Polls up to 100 times 10 ms, a second in all, for the process to go.
  for (int i = 0; i < 100 && process_alive(pid); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(process_alive(pid));
}

TEST(ServerManagerTest, LaunchFailureNamesTheExecutable) {
  TempDir dir;
  config::ServerConfig config;
  config.port = free_loopback_port();
  // A folder path as the executable makes the launch itself fail.
  ServerManager manager(config, dir.path());  // a folder cannot be executed
  Status s = manager.start();
  ASSERT_FALSE(s.ok());
  // The report names the path and shows the system's reason as its cause.
  EXPECT_EQ(s.error().report(), "Failed to start llama-server at " + dir.path().string() +
                                    "\n\nCaused by:\n    Permission denied");
}

}  // namespace server
