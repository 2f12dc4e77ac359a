// Keys for remote servers, through the built program against the stand-in:
// sent with every request to the remote server, never shown in either output
// format or on an error path, and refused at start-up when unusable.
#include <gtest/gtest.h>

#include "run_program.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;
using Env = std::map<std::string, std::optional<std::string>>;

const std::string kKey = "qk-distinctive-5e1f0a93";
const std::string kOtherKey = "sk-other-distinctive-77d4";

struct Remote {
  explicit Remote(const json& script) : server(script) {}
  ProgramRun run(Env env, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {project.path(), "--api-url", server.base_url(), "-p", "go"};
    args.insert(args.end(), extra.begin(), extra.end());
    env["NO_COLOR"] = "1";
    return run_quillomere(args, env);
  }
  // The Authorization header of each request, "" where there was none.
  std::vector<std::string> authorizations() const {
    std::vector<std::string> out;
    for (const json& head : server.requests()) {
      std::string value;
      for (const auto& header : head["headers"]) {
        if (header[0] == "Authorization") value = header[1];
      }
      out.push_back(value);
    }
    return out;
  }
  StandIn server;
  TempDir project;
};

// Neither the key nor a telling piece of it.
void expect_no_key(const ProgramRun& run) {
  for (const std::string& key : {kKey, kOtherKey}) {
    EXPECT_EQ(run.out.find(key.substr(0, 8)), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(key.substr(0, 8)), std::string::npos) << run.err;
  }
}

json tool_then_text() {
  return json::parse(R"({"responses": [
      {"tool_calls": [{"name": "ls", "arguments": "{\"path\": \".\"}"}]},
      {"text": "All done."}]})");
}

}  // namespace

TEST(RemoteKeyTest, KeyGoesWithEveryRequestAndIsNeverShown) {
  for (std::string format : {"text", "json"}) {
    SCOPED_TRACE(format);
    Remote t(tool_then_text());
    ProgramRun run =
        t.run({{"QUILLOMERE_API_KEY", kKey}, {"OPENAI_API_KEY", kOtherKey}}, {"--format", format});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("Connecting to remote API: " + t.server.base_url() +
                                    "\nUsing the API key from QUILLOMERE_API_KEY\n"))
        << run.out;
    EXPECT_NE(run.out.find("done."), std::string::npos) << run.out;
    EXPECT_EQ(t.authorizations(), (std::vector<std::string>{"Bearer " + kKey, "Bearer " + kKey}));
    expect_no_key(run);
  }
}

TEST(RemoteKeyTest, DefaultVariablesInOrderOrTheNamedOne) {
  struct Case {
    Env env;
    std::vector<std::string> extra;
    std::string header;
    std::string line;
  } cases[] = {
      {{{"OPENAI_API_KEY", kOtherKey}}, {}, "Bearer " + kOtherKey, "OPENAI_API_KEY"},
      {{{"QUILLOMERE_API_KEY", ""}, {"OPENAI_API_KEY", kOtherKey}},
       {},
       "Bearer " + kOtherKey,
       "OPENAI_API_KEY"},
      {{{"MY_SERVER_KEY", kKey}, {"QUILLOMERE_API_KEY", kOtherKey}},
       {"--api-key-env", "MY_SERVER_KEY"},
       "Bearer " + kKey,
       "MY_SERVER_KEY"},
      {{}, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Remote t(json::parse(R"({"responses": [{"text": "Fine."}]})"));
    ProgramRun run = t.run(c.env, c.extra);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(t.authorizations(), std::vector<std::string>{c.header});
    std::string connecting = "Connecting to remote API: " + t.server.base_url() + "\n";
    if (c.line.empty()) {
      EXPECT_TRUE(run.out.starts_with(connecting + "Sandbox: ")) << run.out;
    } else {
      EXPECT_TRUE(run.out.starts_with(connecting + "Using the API key from " + c.line + "\n"))
          << run.out;
    }
    expect_no_key(run);
  }
}

TEST(RemoteKeyTest, RefusalSaysWhichKeyWasRefusedWithoutShowingIt) {
  json refusal = {{"status", 401},
                  {"content_type", "application/json"},
                  {"body", R"({"error":{"code":401,"message":"Invalid API Key: )" + kKey +
                               R"(","type":"authentication_error"}})"}};
  json script = {{"responses", json::array({refusal})}};
  for (std::string format : {"text", "json"}) {
    SCOPED_TRACE(format);
    Remote t(script);
    ProgramRun run = t.run({{"QUILLOMERE_API_KEY", kKey}}, {"--format", format});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "Error: llama-server returned 401 Unauthorized: {\"error\":{\"code\":401,\"message\":"
              "\"Invalid API Key: [API key]\",\"type\":\"authentication_error\"}} (the API key "
              "from QUILLOMERE_API_KEY was refused)\n");
    expect_no_key(run);
  }
  Remote t(json::parse(R"({"responses": [{"status": 403, "body": "Forbidden"}]})"));
  ProgramRun run = t.run({});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Error: llama-server returned 403 Forbidden: Forbidden (no API key was sent: set "
            "QUILLOMERE_API_KEY or OPENAI_API_KEY, or name the variable that holds it with "
            "--api-key-env)\n");
}

TEST(RemoteKeyTest, UnusableKeysStopTheStartBeforeAnyRequest) {
  const std::string refused =
      " holds a control character such as a line break; a key must be one line of printable "
      "text\n";
  struct Case {
    Env env;
    std::vector<std::string> extra;
    std::string err;
  } cases[] = {
      {{{"QUILLOMERE_API_KEY", kKey}},
       {"--api-key-env", "NO_SUCH_KEY_VARIABLE"},
       "The environment variable NO_SUCH_KEY_VARIABLE (from --api-key-env) is not set\n"},
      {{{"EMPTY_KEY", ""}},
       {"--api-key-env", "EMPTY_KEY"},
       "The environment variable EMPTY_KEY (from --api-key-env) is empty\n"},
      {{{"QUILLOMERE_API_KEY", kKey + "\r\nX-Injected: yes"}},
       {},
       "The API key in QUILLOMERE_API_KEY" + refused},
      {{{"OPENAI_API_KEY", kOtherKey + "\n"}}, {}, "The API key in OPENAI_API_KEY" + refused},
      {{{"MY_SERVER_KEY", kKey + "\x1b[2J"}},
       {"--api-key-env", "MY_SERVER_KEY"},
       "The API key in MY_SERVER_KEY" + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    Remote t(json::parse(R"({"responses": [{"text": "Never asked."}]})"));
    ProgramRun run = t.run(c.env, c.extra);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(t.server.requests().empty());
    expect_no_key(run);
  }
}
