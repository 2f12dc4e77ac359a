// Local mode of the built program: it starts the stand-in as its own
// llama-server, runs a mode against it and stops it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <thread>

#include "ports.h"
#include "pty_session.h"
#include "run_program.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Holds everything for one local run: a scripted server folder, a project with a model file, a
// separate home and a free loopback port; members are built in declaration order, so project
// exists before the constructor body writes the model.
struct LocalRun {
  explicit LocalRun(const json& script) : server_dir(script) {
    // Only the file's existence matters here; a missing path is rejected before launch.
    model = project.write("model.gguf", "GGUF");
  }
  std::vector<std::string> args(std::vector<std::string> extra) const {
    // Index 4 is the model path (0 project, 1 --llama-server, 2 its executable, 3 --model), which
    // MissingModelStartsNothing overwrites.
    std::vector<std::string> out = {project.path().string(),
                                    "--llama-server",
                                    stand_in_executable().string(),
                                    "--model",
                                    model.string(),
                                    "--port",
                                    std::to_string(port)};
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  }
  std::map<std::string, std::optional<std::string>> env() const {
    // HOME points into a temporary folder so the state folder and server log are created there;
    // NO_COLOR keeps output plain.
    return {{"NO_COLOR", "1"},
            {"STANDIN_DIR", server_dir.path().string()},
            {"HOME", home.path().string()}};
  }
  std::filesystem::path log_file() const {
    // For port 8080 this is <home>/.quillomere/logs/llama-server-8080.log.
    return home / ".quillomere" / "logs" / ("llama-server-" + std::to_string(port) + ".log");
  }
  ProgramRun run(std::vector<std::string> extra) { return run_quillomere(args(extra), env()); }
  // The stand-in that was started has ended (or none was started).
  bool server_gone() const {
    pid_t pid = server_dir.pid();
    // Waits up to 100 times 10 ms, one second in all, for the process to end.
    for (int i = 0; i < 100 && process_alive(pid); ++i) std::this_thread::sleep_for(10ms);
    return !process_alive(pid);
  }
  std::string startup_lines(const ProgramRun& run) const {
    EXPECT_TRUE(sandbox_line(run.out).starts_with("Sandbox: ")) << run.out;
    // The exact lines printed between the hardware line and the answer, ending with the sandbox
    // line taken from the run's own output.
    return "Model: " + model.string() +
           " (user-provided)\nStarting llama-server...\nServer log: " + log_file().string() +
           "\n✓ Health check: ok\n" + sandbox_line(run.out);
  }

  StandInDir server_dir;
  TempDir project;
  TempDir home;
  std::filesystem::path model;
  // Chosen at construction; a test may overwrite it before args() or log_file() is called.
  uint16_t port = free_loopback_port();
};

// "Hardware: ..." is this machine's; the rest is exact.
std::string after_hardware_line(const std::string& out) {
  EXPECT_TRUE(out.starts_with("Hardware: ")) << out;
  EXPECT_NE(out.find(" GB unified · "), std::string::npos);
  // Returns everything after the first newline; with no newline, npos + 1 wraps to 0 and the whole
  // text comes back.
  return out.substr(out.find('\n') + 1);
}

}  // namespace

TEST(LocalModeTest, OneShotTextStartsUsesAndStopsTheServer) {
  LocalRun local(json::parse(R"({"loading_ms": 700, "responses": [{"text": "Local hello"}]})"));
  ProgramRun run = local.run({"-p", "hi"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(after_hardware_line(run.out), local.startup_lines(run) + "\n  Local hello\n");
  // A local request names the model "local".
  EXPECT_EQ(json::parse(local.server_dir.bodies().at(0))["model"], "local");
  // The program stops the server it started before it exits.
  EXPECT_TRUE(local.server_gone());
}

TEST(LocalModeTest, OneShotJsonPutsStartupLinesFirst) {
  LocalRun local(json::parse(R"({"responses": [{"text": "Fine"}]})"));
  ProgramRun run = local.run({"-p", "hi", "--format", "json"});
  EXPECT_EQ(run.status, 0);
  std::string rest = after_hardware_line(run.out);
  // Startup lines stay plain text ahead of the JSON event lines.
  ASSERT_TRUE(rest.starts_with(local.startup_lines(run))) << rest;
  rest = rest.substr(local.startup_lines(run).size());
  EXPECT_TRUE(rest.starts_with("{\"chip\":")) << rest;
  EXPECT_NE(rest.find("\"gpu_layers\":\"remote\""), std::string::npos);
  // Output ends with a text event and then a done event, each a JSON object on its own line with
  // its keys in sorted order.
  EXPECT_TRUE(rest.ends_with(
      "{\"content\":\"Fine\",\"event\":\"text\"}\n{\"event\":\"done\",\"status\":\"complete\"}\n"));
  EXPECT_TRUE(local.server_gone());
}

TEST(LocalModeTest, FailedTurnStillStopsTheServerFirst) {
  LocalRun local(json::parse(R"({"responses": [{"status": 500, "body": "broken"}]})"));
  ProgramRun run = local.run({"-p", "hi"});
  EXPECT_EQ(run.status, 1);
  // The error goes to standard error with exit status 1, and the server is still stopped.
  EXPECT_EQ(run.err, "Error: llama-server returned 500 Internal Server Error: broken\n");
  EXPECT_TRUE(local.server_gone());
}

TEST(LocalModeTest, MissingModelStartsNothing) {
  LocalRun local(json::object());
  std::vector<std::string> args = local.args({"-p", "hi"});
  // Replaces the model path (index 4) with one that does not exist.
  args[4] = "/no/such/model.gguf";
  ProgramRun run = run_quillomere(args, local.env());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Model file not found: /no/such/model.gguf\n");
  // Nothing follows the hardware line, and an empty args() shows no server was launched.
  EXPECT_EQ(after_hardware_line(run.out), "");
  EXPECT_TRUE(local.server_dir.args().empty());
}

TEST(LocalModeTest, PortInUseIsReportedWithoutLaunching) {
  LocalRun local(json::object());
  // BusyPort holds the port only while the lambda runs, so it is released once the program has
  // returned.
  ProgramRun run = [&] {
    BusyPort busy(local.port);
    return local.run({"-p", "hi"});
  }();
  EXPECT_EQ(run.status, 1);
  // The log path is announced before the port check fails.
  EXPECT_EQ(after_hardware_line(run.out), "Model: " + local.model.string() +
                                              " (user-provided)\nStarting llama-server...\n"
                                              "Server log: " +
                                              local.log_file().string() + "\n");
  std::string port = std::to_string(local.port);
  // The message suggests the next port: for port 8080 it proposes --port 8081.
  EXPECT_EQ(run.err, "Error: Failed to start llama-server\n\nCaused by:\n    Port " + port +
                         " is already in use. Another instance of quillomere or another service "
                         "may be running. Try: quillomere --port " +
                         std::to_string(local.port + 1) + " <project>\n");
  EXPECT_TRUE(local.server_dir.args().empty());
}

TEST(LocalModeTest, ServerThatDiesDuringStartupFailsTheRun) {
  // The server exits with status 3 at start, and that status appears in the error.
  LocalRun local(json::parse(R"({"exit_at_start": 3})"));
  ProgramRun run = local.run({"-p", "hi"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Error: Failed to start llama-server\n\nCaused by:\n    llama-server exited before its "
            "health check passed (exit status 3)\n");
}

TEST(LocalModeTest, BrokenModelIsExplainedInTheServersOwnWordsFromABoundedPrivateLog) {
  // What llama-server says about a model file that is not a GGUF, after more
  // output than its log file may hold.
  std::vector<std::string> words = {
      "build: 10470 (34af94cd9) with cc (Debian 12.2.0-14) 12.2.0 for x86_64-linux-gnu",
      "main: loading model",
      "srv    load_model: loading model '/models/broken.gguf'",
      "gguf_init_from_file_impl: invalid magic characters: 'not ', expected 'GGUF'",
      "llama_model_load: error loading model: llama_model_loader: failed to load model from "
      "/models/broken.gguf",
      "llama_model_load_from_file_impl: failed to load model",
      "common_init_from_params: failed to load model '/models/broken.gguf'",
      "srv    load_model: failed to load model, '/models/broken.gguf'",
      "srv   operator(): operator(): cleaning up before exit...",
      "main: exiting due to model loading error",
  };
  LocalRun local(
      json{{"print_bytes_at_start", 5 << 20}, {"print_at_start", words}, {"exit_at_start", 1}});
  ProgramRun run = local.run({"-p", "hi"});
  EXPECT_EQ(run.status, 1);
  std::string expected =
      "Error: Failed to start llama-server\n\nCaused by:\n    llama-server exited "
      "before its health check passed (exit status 1)\n\nllama-server's last "
      "lines (all of its output is in " +
      local.log_file().string() + "):\n";
  // The ten lines printed last are quoted, each indented by four spaces, with none of the filler.
  for (const std::string& line : words) expected += "    " + line + "\n";
  EXPECT_EQ(run.err, expected);
  EXPECT_TRUE(
      after_hardware_line(run.out).ends_with("Server log: " + local.log_file().string() + "\n"))
      << run.out;

  namespace fs = std::filesystem;
  std::string older = local.log_file().string() + ".1";
  // The current log and one older .1 file must both exist, each at most 2 MiB and readable only by
  // the owner.
  for (const fs::path& file : {local.log_file(), fs::path(older)}) {
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_LE(fs::file_size(file), 2u << 20) << file;
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
  // The logs folder and the state folder are private to the owner.
  EXPECT_EQ(fs::status(local.log_file().parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(local.home / ".quillomere").permissions(), fs::perms::owner_all);
  std::string said = "filler done\n";
  for (const std::string& line : words) said += line + "\n";
  std::string logged = read_file(local.log_file());
  EXPECT_TRUE(logged.ends_with(said)) << logged.substr(logged.size() - 2000);
  // The log keeps the newest output, ending with the filler's last line and the server's words,
  // and drops the first filler line.
  EXPECT_EQ(logged.find("filler line 0:"), std::string::npos);  // the oldest output went

  // The next launch begins afresh.
  LocalRun again(json::parse(R"({"responses": [{"text": "ok"}]})"));
  // Same port and home, so the new run writes to the same log file name.
  again.port = local.port;
  std::vector<std::string> args = again.args({"-p", "hi"});
  std::map<std::string, std::optional<std::string>> env = again.env();
  env["HOME"] = local.home.path().string();
  ProgramRun ok = run_quillomere(args, env);
  EXPECT_EQ(ok.status, 0) << ok.err;
  // A fresh launch empties the log and removes the older .1 file.
  EXPECT_EQ(read_file(local.log_file()), "");
  EXPECT_FALSE(fs::exists(older));
}

TEST(LocalModeTest, WithoutAStateFolderTheServerStartsWithoutALog) {
  TempDir dir;
  std::filesystem::path not_a_folder = dir.write("home", "a file, not a folder");
  // Each case breaks the state folder in a way the program reports but survives: no HOME at all,
  // or HOME being a file.
  struct Case {
    std::optional<std::string> home;
    std::string line;
  } cases[] = {
      {std::nullopt, "Server log: none ($HOME environment variable must be set)\n"},
      {not_a_folder.string(), "Server log: none (Cannot create " + not_a_folder.string() +
                                  "/.quillomere: Not a directory)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LocalRun local(json::parse(R"({"responses": [{"text": "Still here"}]})"));
    std::map<std::string, std::optional<std::string>> env = local.env();
    // A nullopt value removes HOME from the environment.
    env["HOME"] = c.home;
    ProgramRun run = run_quillomere(local.args({"-p", "hi"}), env);
    EXPECT_EQ(run.status, 0) << run.err;
    // The reason replaces the log path, and the health check still passes.
    EXPECT_NE(run.out.find("Starting llama-server...\n" + c.line + "✓ Health check: ok\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(run.out.ends_with("\n  Still here\n")) << run.out;
  }
}

TEST(LocalModeTest, LocalServerNeverSeesAKey) {
  LocalRun local(json::parse(R"({"responses": [{"text": "No key here"}]})"));
  std::map<std::string, std::optional<std::string>> env = local.env();
  // Keys sit in the environment and --api-key-env names an unset variable; none of them may reach
  // the local server.
  env["QUILLOMERE_API_KEY"] = "qk-local-never-7c2e";
  env["OPENAI_API_KEY"] = "sk-local-never-91ab";
  ProgramRun run = run_quillomere(local.args({"-p", "hi", "--api-key-env", "UNSET_ANYWHERE"}), env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(after_hardware_line(run.out), local.startup_lines(run) + "\n  No key here\n");
  for (const json& head : local.server_dir.requests()) {
    // header[0] is the header name; no request may carry Authorization.
    for (const auto& header : head["headers"]) EXPECT_NE(header[0], "Authorization");
  }
  // Exactly one request is recorded, so the header check above covered it.
  EXPECT_EQ(local.server_dir.requests().size(), 1u);
}

TEST(LocalModeTest, InteractiveQuitStopsTheServer) {
  LocalRun local(json::parse(R"({"responses": [{"text": "Hi there"}]})"));
  std::vector<std::string> args = local.args({});
  args.insert(args.begin(), QUILLOMERE_BINARY);
  PtySession s(args, local.env());
  ASSERT_TRUE(s.wait_for("✓ Health check: ok\n"));
  ASSERT_TRUE(s.wait_for("\n> "));
  s.type("hello\r");
  ASSERT_TRUE(s.wait_for("Hi there\n\n> "));
  // Waits for the line editor to take the terminal before sending Ctrl-C, as quit() does.
  std::this_thread::sleep_for(200ms);
  pid_t server = local.server_dir.pid();
  // The server outlives a finished turn; only quitting stops it.
  EXPECT_TRUE(process_alive(server));
  s.type("\x03");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(local.server_gone());
}

TEST(LocalModeTest, CtrlCCancelsATurnButAnInterruptSignalTakesTheServerAlong) {
  LocalRun local(json::parse(R"({"responses": [
      {"tool_calls": [{"name": "bash", "arguments": "{\"command\": \"echo $$ > one.pid; sleep 100\"}"}]},
      {"tool_calls": [{"name": "bash", "arguments": "{\"command\": \"echo $$ > two.pid; sleep 100\"}"}]}]})"));
  std::vector<std::string> args = local.args({});
  args.insert(args.begin(), QUILLOMERE_BINARY);
  PtySession s(args, local.env());
  // Reads the shell pid from the file and polls up to one second (100 × 10 ms) for that shell to
  // end.
  auto shell_gone = [&](const char* file) {
    pid_t shell = std::stoi(local.project.read(file));
    for (int i = 0; i < 100 && process_alive(shell); ++i) std::this_thread::sleep_for(10ms);
    return !process_alive(shell);
  };
  ASSERT_TRUE(s.wait_for("\n> "));
  s.type("go\r");
  ASSERT_TRUE(wait_for_file(local.project / "one.pid", 20s));
  std::this_thread::sleep_for(200ms);
  s.type("\x03");  // the key cancels the turn; the server stays
  ASSERT_TRUE(s.wait_for("Turn cancelled\n\n> ")) << s.output();
  EXPECT_TRUE(shell_gone("one.pid"));
  EXPECT_TRUE(process_alive(local.server_dir.pid()));

  s.type("again\r");
  ASSERT_TRUE(wait_for_file(local.project / "two.pid", 20s));
  std::this_thread::sleep_for(200ms);
  kill(s.pid(), SIGINT);  // the signal, sent by someone else, still ends everything
  // 130 is 128 plus SIGINT's number 2, the status for death by that signal.
  EXPECT_EQ(s.wait_exit(), 130);
  EXPECT_TRUE(local.server_gone());
  EXPECT_TRUE(shell_gone("two.pid"));
}

TEST(LocalModeTest, SignalDuringACommandTakesTheServerAlong) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    LocalRun local(json::parse(R"({"responses": [{"tool_calls": [
        {"name": "bash", "arguments": "{\"command\": \"touch ready; sleep 300\"}"}]}]})"));
    // start_quillomere runs the program in the background, one-shot with -p, so it can be
    // signalled in the middle of a command.
    auto program = start_quillomere(local.args({"-p", "go"}), local.env());
    // The ready file shows the shell command has begun; its sleep keeps the command running.
    ASSERT_TRUE(wait_for_file(local.project / "ready", 30s)) << program->out() << program->err();
    pid_t server = local.server_dir.pid();
    EXPECT_TRUE(process_alive(server));
    kill(program->pid(), sig);
    // The program ends with status 128 plus the signal, and the server must be gone as well.
    EXPECT_EQ(program->wait(), 128 + sig);
    EXPECT_TRUE(local.server_gone());
  }
}
