// One-shot runs of the built program against the stand-in server, remote mode.
#include <gtest/gtest.h>

#include <sstream>

#include "run_program.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;

struct OneShot {
  explicit OneShot(const json& script) : server(script) {}
  StandIn server;
  TempDir project;

  ProgramRun run(const std::string& prompt, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {project.path(), "--api-url", server.base_url(), "-p", prompt};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_quillomere(args, {{"NO_COLOR", "1"}});
  }
  std::string connecting() const { return "Connecting to remote API: " + server.base_url() + "\n"; }
  // The start-up lines of a text run.
  std::string startup(const ProgramRun& run) const {
    EXPECT_TRUE(sandbox_line(run.out).starts_with("Sandbox: ")) << run.out;
    return connecting() + sandbox_line(run.out);
  }
};

// A model that writes a file, reads it back, then answers.
json file_session() {
  return json::parse(R"({"responses": [
    {"text": "Writing it.", "tool_calls": [
      {"name": "write_file", "arguments": "{\"path\": \"notes.txt\", \"content\": \"one\\ntwo\\n\"}"}]},
    {"tool_calls": [{"name": "read_file", "arguments": "{\"path\": \"notes.txt\"}"},
                    {"name": "ls", "arguments": "{\"path\": \"missing\"}"}]},
    {"text": "Done."}]})");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

TEST(OneShotTest, TextAnswer) {
  OneShot t(json::parse(R"({"responses": [{"text": "Hello there", "reasoning": "Think"}]})"));
  ProgramRun run = t.run("hi");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, t.startup(run) + "\nThink\n\n  Hello there\n");
  json body = json::parse(t.server.bodies().at(0));
  EXPECT_EQ(body["messages"][1], (json{{"role", "user"}, {"content", "hi"}}));
  EXPECT_EQ(body["model"], "local");
}

TEST(OneShotTest, ModelWorksOnFilesInText) {
  OneShot t(file_session());
  ProgramRun run = t.run("make notes", {"--model-name", "qwen"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, t.startup(run) +
                         "\n  Writing it.\n"
                         "\n  write_file notes.txt\n"
                         "  | Wrote 2 lines to notes.txt\n"
                         "\n  read_file notes.txt\n"
                         "  |    1: one\n"
                         "  |    2: two\n"
                         "\n  ls missing\n"
                         "  | x Directory not found: missing\n"
                         "\n  Done.\n");
  EXPECT_EQ(t.project.read("notes.txt"), "one\ntwo\n");
  EXPECT_EQ(json::parse(t.server.bodies().at(0))["model"], "qwen");
}

TEST(OneShotTest, ModelWorksOnFilesInJson) {
  OneShot t(file_session());
  ProgramRun run = t.run("make notes", {"--format", "json"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  auto lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0] + "\n", t.connecting());
  EXPECT_EQ(lines[1] + "\n", sandbox_line(run.out));
  json hw = json::parse(lines[2]);
  EXPECT_EQ(hw["event"], "hw_info");
  EXPECT_EQ(hw["gpu_layers"], "remote");
  EXPECT_TRUE(hw["ram_total_gb"].is_number());
  json sandbox = json::parse(lines[3]);
  EXPECT_EQ(sandbox["event"], "sandbox");
  EXPECT_EQ(sandbox["message"], lines[1]);
  EXPECT_TRUE(sandbox["confined"].is_boolean());
  std::vector<std::string> rest(lines.begin() + 4, lines.end());
  EXPECT_EQ(
      rest,
      (std::vector<std::string>{
          R"({"event":"user_prompt","text":"make notes"})",
          R"({"content":"Writing ","event":"text"})",
          R"({"content":"it.","event":"text"})",
          R"({"command":"notes.txt","event":"tool_start","tool":"write_file"})",
          R"({"event":"tool_done","exit_code":0,"output":"Wrote 2 lines to notes.txt","tool":"bash"})",
          R"({"command":"notes.txt","event":"tool_start","tool":"read_file"})",
          R"({"event":"tool_done","exit_code":0,"output":"   1: one\n   2: two","tool":"bash"})",
          R"({"command":"missing","event":"tool_start","tool":"ls"})",
          R"({"event":"tool_done","exit_code":1,"output":"Directory not found: missing","tool":"bash"})",
          R"({"content":"Done.","event":"text"})",
          R"({"event":"done","status":"complete"})",
      }));
}

TEST(OneShotTest, AllowLetsANetworkCommandThroughWithoutAsking) {
  StandIn target(json::object());  // a local server the command talks to
  std::string command = "curl -s http://127.0.0.1:" + std::to_string(target.port()) + "/health";
  json script = {
      {"responses",
       {{{"tool_calls", {{{"name", "bash"}, {"arguments", json{{"command", command}}.dump()}}}}},
        {{"text", "Reached it."}}}}};
  {
    OneShot t(script);
    ProgramRun run = t.run("check", {"--allow", "net-egress", "--allow", "process-signal"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with(t.connecting() +
                                    "Allowed with --allow: net-egress, process-signal\nSandbox: "))
        << run.out;
    EXPECT_NE(run.out.find("\n  bash " + command + "\n  | {\"status\":\"ok\"}\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(json::parse(t.server.bodies().at(1))["messages"][3]["content"],
              "{\"status\":\"ok\"}");
  }
  {
    OneShot t(script);  // without it, one-shot mode refuses as before
    ProgramRun run = t.run("check");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Allowed with"), std::string::npos);
    EXPECT_EQ(json::parse(t.server.bodies().at(1))["messages"][3]["content"],
              "Command requires confirmation: net-egress. Interactive approval not yet "
              "implemented — command denied.");
  }
}

TEST(OneShotTest, RefusedConnection) {
  TempDir project;
  ProgramRun run = run_quillomere({project.path(), "--api-url", "http://127.0.0.1:9", "-p", "hi"},
                                  {{"NO_COLOR", ""}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Connecting to remote API: http://127.0.0.1:9\n" + sandbox_line(run.out) +
                         "⚠ LLM error: Failed to connect to llama-server\n");
  EXPECT_TRUE(run.err.starts_with("Error: Failed to connect to llama-server\n\nCaused by:\n    "))
      << run.err;
  EXPECT_EQ(run.err.find("Caused by:", run.err.find("Caused by:") + 1), std::string::npos);
}

TEST(OneShotTest, ServerErrorStatus) {
  OneShot t(json::parse(R"({"responses": [{"status": 503, "content_type": "application/json",
      "body": "{\"error\":{\"message\":\"Loading model\",\"type\":\"unavailable_error\",\"code\":503}}"}]})"));
  ProgramRun run = t.run("hi", {"--format", "json"});
  std::string message =
      "llama-server returned 503 Service Unavailable: {\"error\":{\"message\":\"Loading "
      "model\",\"type\":\"unavailable_error\",\"code\":503}}";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: " + message + "\n");
  auto lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(json::parse(lines[lines.size() - 2]),
            (json{{"event", "warning"}, {"message", "LLM error: " + message}}));
  EXPECT_EQ(lines.back(), R"({"event":"done","status":"complete"})");
}

TEST(OneShotTest, ModelThatNeverStopsEndsAfterTwentyFiveCalls) {
  OneShot t(json::parse(R"({"repeat_last": true, "responses": [
      {"tool_calls": [{"name": "ls", "arguments": "{}"}]}]})"));
  ProgramRun run = t.run("loop");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.ends_with("⚠ Agent reached 25 iterations without completing. Stopping.\n"));
  EXPECT_EQ(t.server.bodies().size(), 25u);
}

namespace {

// A model, a command, a file and a server that all try to steer the terminal.
json escaping_session() {
  return json::parse(R"({"responses": [
    {"reasoning": "think \u001b]0;pwned\u0007", "text": "Hi \u001b]52;c;cm0gLXJmIH4=\u0007 \u001b[2J\u009b31m",
     "tool_calls": [
      {"name": "bash", "arguments": "{\"command\": \"printf '\\\\033]0;tool title\\\\007\\\\033[31mred\\\\n'\"}"},
      {"name": "read_file", "arguments": "{\"path\": \"esc.txt\"}"},
      {"name": "ls", "arguments": "{\"path\": \"no\\u001b[8mpe\"}"}]},
    {"status": 500, "body": "gone \u001b]0;from the server\u0007"}]})");
}

// The output without our own styling (dim, yellow, reset), which must be all
// the escape sequences it has.
std::string without_our_styling(std::string out) {
  for (std::string style : {"\x1b[2m", "\x1b[33m", "\x1b[0m"}) {
    for (size_t at; (at = out.find(style)) != std::string::npos;) out.erase(at, style.size());
  }
  return out;
}

}  // namespace

TEST(OneShotTest, EscapeSequencesFromOutsideAreShownHarmlessly) {
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colours" : "NO_COLOR");
    OneShot t(escaping_session());
    t.project.write("esc.txt", "\x1b]52;c;Y2xpcA==\x07 file\n");
    std::vector<std::string> args = {t.project.path(), "--api-url", t.server.base_url(), "-p", "x"};
    ProgramRun run = run_quillomere(
        args, {{"NO_COLOR", colour ? std::nullopt : std::optional<std::string>("")}});
    EXPECT_EQ(run.status, 1);
    std::string out = without_our_styling(run.out);
    EXPECT_EQ(out.size() < run.out.size(), colour);
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    for (const char* shown :
         {"think ␛]0;pwned␇",
          "Hi ␛]52;c;cm0gLXJmIH4=␇ ␛[2J\xEF\xBF\xBD"
          "31m",
          "  | ␛]0;tool title␇␛[31mred\n", "  |    1: ␛]52;c;Y2xpcA==␇ file\n", "\n  ls no␛[8mpe\n",
          "⚠ LLM error: llama-server returned 500 Internal Server Error: gone ␛]0;from the "
          "server␇\n"}) {
      EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
    }
    EXPECT_NE(run.err.find("gone ␛]0;from the server␇"), std::string::npos) << run.err;
  }
}

TEST(OneShotTest, LongToolOutputIsCutOnTheScreen) {
  OneShot t(json::parse(R"({"responses": [
    {"tool_calls": [{"name": "bash", "arguments": "{\"command\": \"head -c 200000 /dev/zero | tr '\\\\0' a\"}"}]},
    {"text": "Long."}]})"));
  ProgramRun run = t.run("long");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(
      run.out.find("\n  | " + std::string(64 << 10, 'a') + "\n  | ...(134464 bytes not shown)\n"),
      std::string::npos);
  EXPECT_LT(run.out.size(), 70000u);
}
