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
          R"({"event":"plan","items":["Parse Target","DNS Resolution","Connectivity Check","Route Analysis","Port Check","Service Check","Diagnosis"]})",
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
