// Whole turns with a scripted model and a stand-in tool runner.
#include "agent/agent.h"

#include <gtest/gtest.h>

#include <thread>

#include "agent/scripted_model.h"
#include "config.h"
#include "stand_in.h"

namespace agent {
namespace {

using nlohmann::json;

// Keeps every event in emission order; `all<T>` picks out one kind and `text()` joins the streamed
// text.
struct Recorder : EventSink {
  std::vector<AgentEvent> events;
  void emit(AgentEvent e) override { events.push_back(std::move(e)); }

  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& e : events) {
      if (auto* v = std::get_if<T>(&e)) out.push_back(*v);
    }
    return out;
  }
  std::string text() const {
    std::string out;
    for (const auto& t : all<event::Text>()) out += t.content;
    return out;
  }
  // The kind of every event, for checking their order.
  std::vector<size_t> kinds() const {
    // Each entry is the variant index of its event, compared against the constants below.
    std::vector<size_t> out;
    for (const auto& e : events) out.push_back(e.index());
    return out;
  }
};

// These are variant indexes of `AgentEvent`, so they follow the declared order of its
// alternatives.
constexpr size_t kText = 0, kToolStart = 2, kToolDone = 3, kWarning = 4, kDone = 5, kUserPrompt = 6;

// A tool runner that answers from the tool's name: "bash" and "ok…" succeed, anything else fails.
struct FakeTools {
  // Each entry is the tool name and its arguments as compact JSON, for example "ok_a {\"x\":1}".
  std::vector<std::string> calls;
  ToolRunner runner() {
    // The runner keeps a pointer to this `FakeTools`, so it must stay alive while the agent runs
    // tools.
    return [this](std::string_view name, const json& args, tools::ToolContext&) {
      calls.push_back(std::string(name) + " " + args.dump());
      return name.starts_with("ok") || name == "bash"
                 ? tools::ok("done " + std::string(name))
                 : tools::failed("broken " + std::string(name));
    };
  }
};

using Reply = ScriptedReply;

// The project directory is /tmp; `playbook` turns on the step tracker and the playbook prompt.
Settings settings(bool playbook) {
  Settings settings;
  settings.project = "/tmp";
  settings.playbook = playbook;
  return settings;
}

struct Fixture {
  // `repeat_last` is handed to `ScriptedModel`; the call-limit test uses it to keep the model
  // answering with the same tool call.
  Fixture(std::vector<Reply> replies, bool playbook = false, bool repeat_last = false)
      : Fixture(std::make_unique<ScriptedModel>(std::move(replies), repeat_last), playbook) {}
  Fixture(std::unique_ptr<ScriptedModel> model, bool playbook)
      : script(model->script()), agent(settings(playbook), std::move(model)) {
    // Runs in the constructor body, after `tools` has been constructed.
    agent.set_tool_runner(tools.runner());
  }
  std::shared_ptr<ScriptedModel::Script> script;
  Agent agent;
  FakeTools tools;
  Recorder sink;

  // "hi" by default; each call is a whole turn.
  Status run(const std::string& text = "hi") { return agent.process_message(text, sink); }
  // Request n, counted from 0, is the message list the model received on its n-th call.
  const std::vector<llm::Message>& request(size_t n) const { return script->requests.at(n); }
  size_t requests() const {
    // Locked because the cancellation test reads the count from another thread while the model
    // records requests.
    std::lock_guard lock(script->mutex);
    return script->requests.size();
  }
};

}  // namespace

// A single text answer gives three messages: system, user and the assistant's answer.
TEST(AgentTest, TextOnlyAnswerEndsAfterOneCall) {
  Fixture f({Reply::answer("Hello there friend")});
  ASSERT_TRUE(f.run().ok());
  EXPECT_EQ(f.sink.text(), "Hello there friend");
  EXPECT_EQ(f.sink.kinds().back(), kDone);
  EXPECT_EQ(f.sink.all<event::Done>().size(), 1u);
  ASSERT_EQ(f.agent.messages().size(), 3u);
  EXPECT_EQ(f.agent.messages()[2], (llm::Message{"assistant", "Hello there friend", {}, {}, {}}));
  EXPECT_EQ(f.request(0).at(0).role, "system");
  EXPECT_EQ(f.request(0).at(1), llm::Message::user("hi"));
}

// Two calls in one answer run in order, and the failing call's result goes back too, so the second
// request holds system, user, assistant and two tool messages.
TEST(AgentTest, ToolResultsAreFedBackInOrder) {
  Fixture f(
      {Reply::tools({call("ok_a", R"({"x": 1})"), call("bad_b")}), Reply::answer("Finished")});
  ASSERT_TRUE(f.run().ok());
  EXPECT_EQ(f.tools.calls, (std::vector<std::string>{"ok_a {\"x\":1}", "bad_b {}"}));
  EXPECT_EQ(f.sink.kinds(), (std::vector<size_t>{kUserPrompt, kToolStart, kToolDone, kToolStart,
                                                 kToolDone, kText, kText, kDone}));
  EXPECT_EQ(f.sink.all<event::ToolDone>()[1], (event::ToolDone{"broken bad_b", false}));
  const auto& messages = f.request(1);
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[2].role, "assistant");
  const auto& calls = *messages[2].tool_calls;
  EXPECT_EQ(messages[3], llm::Message::tool("done ok_a", calls[0].id));
  EXPECT_EQ(messages[4], llm::Message::tool("broken bad_b", calls[1].id));
}

// The model repeats its tool call forever, so only the limit ends the turn; every call still has
// its answer.
TEST(AgentTest, StopsAfterTwentyFiveModelCalls) {
  Fixture f({Reply::tools({call("ok_loop")})}, false, /*repeat_last=*/true);
  ASSERT_TRUE(f.run().ok());
  EXPECT_EQ(f.requests(), 25u);
  auto warnings = f.sink.all<event::Warning>();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, "Agent reached 25 iterations without completing. Stopping.");
  EXPECT_EQ(f.sink.kinds().back(), kDone);
  EXPECT_EQ(history_problem(f.agent.messages()), "");
}

// The five cases: three different failing calls give 3; five in one answer give 5 because the
// count is checked per answer; a success after three failures resets; one failure per answer
// reaches 3 on the third answer; and b, b, ok, b, b ends at 2, under the limit.
TEST(AgentTest, ConsecutiveFailuresAreCountedAfterEachAnswer) {
  const std::string stop_text =
      " consecutive tool failures. Stopping to avoid an infinite loop. Re-read the error messages "
      "above and try a different approach, or ask the user for help.";
  auto b = [] { return call("b"); };
  struct Case {
    std::vector<Reply> replies;
    std::string warning;  // empty: the turn ends normally
  } cases[] = {
      {{Reply::tools({call("bad1"), call("bad2"), call("bad3")})}, "3" + stop_text},
      {{Reply::tools({b(), b(), b(), b(), b()})}, "5" + stop_text},
      {{Reply::tools({b(), b(), b(), call("ok")}), Reply::answer("fine")}, ""},
      {{Reply::tools({b()}), Reply::tools({b()}), Reply::tools({b()})}, "3" + stop_text},
      {{Reply::tools({b(), b(), call("ok"), b(), b()}), Reply::answer("fine")}, ""},
  };
  for (const auto& c : cases) {
    Fixture f(c.replies);
    ASSERT_TRUE(f.run().ok());
    auto warnings = f.sink.all<event::Warning>();
    EXPECT_EQ(history_problem(f.agent.messages()), "");
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty());
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, c.warning);
    EXPECT_EQ(f.agent.messages().back(), llm::Message::user(c.warning));
    EXPECT_EQ(f.sink.kinds().back(), kDone);
  }
}

// In the script, x is malformed, y is good, z and w are malformed, then v is malformed and
// ok_never is never reached.
TEST(AgentTest, MalformedArgumentsAreCorrectedTwiceThenGivenUp) {
  Fixture f({Reply::tools({call("ok_x", "{\"a\": "), call("ok_y")}),
             Reply::tools({call("ok_z", "{oops")}), Reply::tools({call("ok_w", "{\"b\"}")}),
             Reply::tools({call("ok_v", "[1,"), call("ok_never")})});
  ASSERT_TRUE(f.run().ok());
  EXPECT_EQ(f.tools.calls, (std::vector<std::string>{"ok_y {}"}));  // the valid call still ran
  EXPECT_EQ(f.sink.all<event::ToolStart>().size(), 1u);
  auto warnings = f.sink.all<event::Warning>();
  ASSERT_EQ(warnings.size(), 1u);
  // ok_y parsed after the first malformed call, so the count restarts there: z and w are
  // corrected, v is the third malformed call in a row and ends the turn before ok_never.
  EXPECT_EQ(f.requests(), 4u);
  EXPECT_EQ(warnings[0].message,
            "Model couldn't format tool call after 2 attempts. Try rephrasing your request. Error: "
            "Failed to parse tool call arguments after repair");
  // Every request's history holds valid JSON arguments; the corrective message answers the call.
  const auto& messages = f.request(1);
  // The unrepairable arguments of ok_x went into the history as "{}".
  EXPECT_EQ(messages[2].tool_calls->at(0).function.arguments, "{}");
  EXPECT_EQ(messages[3], llm::Message::tool("Your previous tool call had malformed JSON "
                                            "arguments. Please try again with valid JSON.",
                                            messages[2].tool_calls->at(0).id));
  // The call that ended the turn and the one after it are answered as well.
  const auto& history = f.agent.messages();
  EXPECT_EQ(history_problem(history), "");
  // The second-to-last message answers ok_v with the correction text; the last answers ok_never,
  // which never ran.
  EXPECT_EQ(history[history.size() - 2].content, messages[3].content);
  EXPECT_EQ(history.back().content,
            "Not run: the turn was stopped after repeated malformed tool calls.");
}

// 80% of 32768 is 26214.4, so an estimate of 26214 stays quiet and 26215 warns. Each 4 characters
// of user text add one token to the estimate.
TEST(AgentTest, ContextWarningAboveEightyPercent) {
  // The coding prompt counts 948 / 4 = 237 tokens.
  for (uint64_t estimate : {26214u, 26215u}) {
    Fixture f({Reply::answer("ok")});
    ASSERT_TRUE(f.run(std::string((estimate - 237) * 4, 'a')).ok());
    auto warnings = f.sink.all<event::Warning>();
    if (estimate == 26214) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].message, "Context 80% full (26215/32768). Consider /clear.");
      EXPECT_EQ(f.sink.events[1], AgentEvent(warnings[0]));  // right after the echo
    }
  }
}

// Each turn adds four messages: the user message, the assistant's tool call, a 300-character tool
// result and the text answer.
TEST(AgentTest, OldToolOutputIsSummarizedFromTheEleventhMessage) {
  std::vector<Reply> replies;
  for (int i = 0; i < 11; ++i) {
    replies.push_back(Reply::tools({call("ok_t")}));
    replies.push_back(Reply::answer("ok"));
  }
  Fixture f(replies);
  f.agent.set_tool_runner([](auto, auto&, auto&) { return tools::ok(std::string(300, 'z')); });
  // Ten turns give 41 messages, and none is summarized yet.
  for (int turn = 1; turn <= 10; ++turn) ASSERT_TRUE(f.run().ok());
  auto summarized = [&] {
    int n = 0;
    for (const auto& m : f.agent.messages())
      n += m.content && m.content->starts_with("(summarized:");
    return n;
  };
  EXPECT_EQ(summarized(), 0);
  ASSERT_TRUE(f.run().ok());
  // 42 messages once the 11th user message is in: tool results at positions 3, 7, ..., 35 shrink.
  EXPECT_EQ(summarized(), 9);
  // The first tool result, right after the first assistant message, is now one line.
  EXPECT_EQ(f.agent.messages()[3].content, "(summarized: 300 chars of tool output)");
}

// The first request's tool call and its result stay; the failed second request adds nothing.
TEST(AgentTest, ModelCallFailureMidTurnKeepsTheConversationAsItWas) {
  Fixture f({Reply::tools({call("ok_a")}),
             Reply::failure("llama-server returned 503 Service Unavailable: busy")});
  Status result = f.run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "llama-server returned 503 Service Unavailable: busy");
  auto warnings = f.sink.all<event::Warning>();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, "LLM error: llama-server returned 503 Service Unavailable: busy");
  EXPECT_EQ(f.sink.kinds().back(), kDone);
  // The history ends with the tool message, so the next turn can build on it.
  ASSERT_EQ(f.agent.messages().size(), 4u);  // system, user, assistant, tool
  EXPECT_EQ(f.agent.messages().back().role, "tool");
  EXPECT_EQ(history_problem(f.agent.messages()), "");
}

// Answers that once crashed the program or grew it without bound end the turn
// like any failed model call, and nothing of them reaches the conversation.
// These go through the real client against the stand-in server.
TEST(AgentTest, HostileAnswersEndTheTurnWithAStreamError) {
  // The three answers are a tool call with the largest 64-bit index and two deeply nested bodies,
  // one in arguments and one in the error.
  std::vector<json> responses = {
      json::parse(R"({"events": [{"choices": [{"delta": {"tool_calls": [
          {"index": 18446744073709551615, "function": {"name": "bash"}}]}}]}]})"),
      {{"nested", {{"depth", 200000}, {"in", "arguments"}}}},
      {{"nested", {{"depth", 200000}, {"in", "error"}}}},
  };
  for (const json& response : responses) {
    StandIn server(json{{"responses", {response}}});
    ModelEndpoint endpoint;
    endpoint.base_url = server.base_url();
    Agent agent(settings(false), connect(endpoint));
    FakeTools tools;
    agent.set_tool_runner(tools.runner());
    Recorder sink;
    Status result = agent.process_message("hi", sink);
    ASSERT_FALSE(result.ok());
    // The client turns each of them into a plain "Stream error".
    EXPECT_EQ(result.error().message(), "Stream error");
    auto warnings = sink.all<event::Warning>();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "LLM error: Stream error");
    EXPECT_EQ(sink.kinds().back(), kDone);
    EXPECT_TRUE(tools.calls.empty());
    // No tool ran and no part of the answer was appended.
    EXPECT_EQ(agent.messages().size(), 2u);  // system and user
  }
}

// A conversation against the stand-in through the real client, whose tool
// results are long enough to be worth shortening.
struct LiveFixture {
  // Every tool result is 6000 characters, large enough that shrinking has something to shorten.
  explicit LiveFixture(const json& responses)
      : server(json{{"responses", responses}}), agent(settings(false), model_for(server)) {
    agent.set_tool_runner([](std::string_view, const json&, tools::ToolContext&) {
      return tools::ok(std::string(6000, 'x'));
    });
  }
  static std::unique_ptr<Model> model_for(const StandIn& server) {
    ModelEndpoint endpoint;
    endpoint.base_url = server.base_url();
    return connect(endpoint);
  }
  Status run(const std::string& text) { return agent.process_message(text, sink); }
  // The conversation of request n (from 0), as it went over the wire.
  json sent(size_t n) const { return json::parse(server.bodies().at(n))["messages"]; }

  StandIn server;
  Agent agent;
  Recorder sink;
};

// A 400 refusal of type exceed_context_size_error, which the tests expect the client to take as a
// context overflow.
json overflow_refusal() {
  json error = {{"code", 400},
                {"message",
                 "request (40000 tokens) exceeds the available context size (32768 tokens), try "
                 "increasing it"},
                {"type", "exceed_context_size_error"}};
  return {{"status", 400},
          {"body", json{{"error", error}}.dump()},
          {"content_type", "application/json"}};
}

// An answer that calls ok_read with empty arguments.
json tool_answer() {
  return json::parse(R"({"tool_calls": [{"name": "ok_read", "arguments": "{}"}]})");
}

// Every tool call in a conversation sent over the wire has its result right after it.
std::string wire_history_problem(const json& messages) {
  // Rebuilds only roles, call ids and tool call ids from the wire JSON, enough for
  // `history_problem` to check pairing.
  std::vector<llm::Message> convo;
  for (const json& m : messages) {
    llm::Message message{m["role"], {}, {}, {}, {}};
    if (m.contains("tool_call_id")) message.tool_call_id = m["tool_call_id"];
    if (m.contains("tool_calls")) {
      message.tool_calls.emplace();
      for (const json& c : m["tool_calls"])
        message.tool_calls->push_back({c["id"], "function", {}});
    }
    convo.push_back(message);
  }
  return history_problem(convo);
}

TEST(AgentContextTest, OverflowShrinksTheConversationAndSendsItAgain) {
  // Turn one makes requests 0 and 1, ending in "seen". Turn two's tool call is request 2, its
  // follow-up request 3 is refused, and the shrunk resend, request 4, answers "done".
  LiveFixture f(json::array(
      {tool_answer(), {{"text", "seen"}}, tool_answer(), overflow_refusal(), {{"text", "done"}}}));
  ASSERT_TRUE(f.run("read one").ok());
  ASSERT_TRUE(f.run("read another").ok());
  EXPECT_EQ(f.sink.text(), "seendone");
  auto warnings = f.sink.all<event::Warning>();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].message.starts_with(
      "The conversation is over the model's context window: shortened 1 older tool result to a "
      "one-line note"))
      << warnings[0].message;
  json refused = f.sent(3), retried = f.sent(4);
  EXPECT_EQ(refused.back()["content"], std::string(6000, 'x'));
  // Turn two's own tool result is sent unchanged; only turn one's older result was shortened.
  EXPECT_EQ(retried.back(), refused.back()) << "the result the model waits for stays whole";
  EXPECT_EQ(retried[0], refused[0]);
  EXPECT_EQ(wire_history_problem(retried), "");
  EXPECT_NE(retried.dump().find("(left out to fit the context window: 6000 chars"),
            std::string::npos);
}

TEST(AgentContextTest, OverflowAfterShrinkingFailsTheTurnAndTheNextOneWorks) {
  // Turn two's first request is refused and so is its resend after shrinking turn one's result, so
  // the turn fails.
  LiveFixture f(json::array({tool_answer(),
                             {{"text", "seen"}},
                             overflow_refusal(),
                             overflow_refusal(),
                             {{"text", "fine"}}}));
  ASSERT_TRUE(f.run("read one").ok());
  Status failed = f.run("more");
  ASSERT_FALSE(failed.ok());
  const char* does_not_fit =
      "The conversation does not fit the model's context window, even after shortening it. Use "
      "/clear to start a new conversation.";
  EXPECT_EQ(failed.error().message(), does_not_fit);
  // The added context text keeps the ContextOverflow kind.
  EXPECT_EQ(failed.error().kind(), ErrorKind::ContextOverflow);
  auto warnings = f.sink.all<event::Warning>();
  // The first warning is the shrinking notice, the second the failure.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1].message, std::string("LLM error: ") + does_not_fit);
  EXPECT_EQ(f.sink.kinds().back(), kDone);

  // The next turn succeeds against request 4, after the tool results were stubbed.
  ASSERT_TRUE(f.run("and now?").ok());
  EXPECT_TRUE(f.sink.text().ends_with("fine"));
  EXPECT_EQ(wire_history_problem(f.sent(4)), "");
  EXPECT_EQ(history_problem(f.agent.messages()), "");
}

// With nothing before the turn, starting afresh would not help: no /clear.
TEST(AgentContextTest, FirstTurnThatDoesNotFitSaysSo) {
  // With only the system and user messages, there is nothing to shrink, so no resend happens.
  LiveFixture f(json::array({overflow_refusal(), {{"text", "fine"}}}));
  Status failed = f.run(std::string(100, 'q'));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(),
            "This turn does not fit the model's context window, even after shortening it.");
  EXPECT_EQ(f.server.bodies().size(), 1u) << "nothing to shorten, so nothing sent again";
  ASSERT_TRUE(f.run("short").ok());
  EXPECT_EQ(f.sink.text(), "fine");
}

// Reasoning goes back with the answers of the turn that produced it, and is
// left out once a new turn begins.
TEST(AgentTest, ReasoningIsSentBackWithinItsTurnOnly) {
  // The first answer's reasoning is kept on its history message while its turn goes on.
  Reply first = Reply::tools({call("ok_a")});
  first.reasoning = "I should look first.";
  Reply second = Reply::answer("Looked.");
  second.reasoning = "Now I know.";
  Fixture f({first, second, Reply::answer("Hello again.")});
  ASSERT_TRUE(f.run().ok());
  ASSERT_TRUE(f.run("again").ok());
  // Request 1, still in turn one, carries the first answer's reasoning on the assistant message.
  EXPECT_EQ(f.request(1)[2].reasoning_content, "I should look first.");
  // Request 2 starts turn two, and no message in it carries reasoning.
  for (const llm::Message& m : f.request(2)) EXPECT_FALSE(m.reasoning_content) << *m.content;
}

TEST(AgentTest, ClearKeepsOnlyTheSystemMessage) {
  Fixture f({Reply::answer("a"), Reply::answer("b")});
  ASSERT_TRUE(f.run().ok());
  f.agent.clear();
  EXPECT_EQ(f.agent.messages().size(), 1u);
  EXPECT_EQ(f.agent.turn_count(), 0u);
  ASSERT_TRUE(f.run("again").ok());
  // After `clear()`, only system and the new user message are sent, and the turn count starts
  // again at 1.
  EXPECT_EQ(f.request(1).size(), 2u);
  EXPECT_EQ(f.agent.turn_count(), 1u);
}

TEST(AgentTest, PlaybookTrackerFollowsMarkersSplitAcrossTokens) {
  // The markers arrive in pieces of five bytes; the tool call follows in the same answer.
  Reply step = Reply::tools({call("bash", R"({"command": "dig example.com"})")},
                            "STEP: parse_target\nTarget is example.com\nSTEP: dns\n");
  // Playbook mode: the tracker reads the STEP markers from the streamed text.
  Fixture f({step, Reply::answer("STEP: synthesis\nAll good.")}, /*playbook=*/true);
  ASSERT_TRUE(f.run("check example.com").ok());
  const auto& e = f.sink.events;
  EXPECT_EQ(e[0], AgentEvent(event::UserPrompt{"check example.com"}));
  EXPECT_EQ(std::get<event::Plan>(e[1]).items.size(), 7u);
  auto starts = f.sink.all<event::StepStart>();
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[1], (event::StepStart{"dns", "DNS Resolution"}));
  auto completes = f.sink.all<event::StepComplete>();
  ASSERT_EQ(completes.size(), 3u);
  EXPECT_EQ(completes[0].summary, "Target is example.com");
  // The dns step passes with the tool result as its summary, and its detail is the command line
  // followed by the output.
  EXPECT_EQ(completes[1], (event::StepComplete{"dns", StepStatus::Pass, "done bash",
                                               "$ dig example.com\ndone bash"}));
  EXPECT_EQ(completes[2].step, "synthesis");
  EXPECT_EQ(f.sink.all<event::Diagnosis>()[0].text, "All good.");
  EXPECT_EQ(f.sink.kinds().back(), kDone);
}

TEST(AgentTest, NarratedStepsAreRepromptedTwice) {
  // Two narrated answers each get a re-prompt, and the third answer ends the turn as plain text.
  Fixture f({Reply::answer("STEP: dns\nI would run dig."), Reply::answer("Run dig now."),
             Reply::answer("Still talking.")},
            /*playbook=*/true);
  ASSERT_TRUE(f.run().ok());
  auto warnings = f.sink.all<event::Warning>();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0].message, "Model narrated instead of calling tool — re-prompting.");
  EXPECT_EQ(f.requests(), 3u);
  const auto& last = f.request(2);
  // The last request ends with the second narrated answer and the re-prompt that followed it.
  EXPECT_EQ(last[last.size() - 2], (llm::Message{"assistant", "Run dig now.", {}, {}, {}}));
  EXPECT_EQ(
      last[last.size() - 1],
      llm::Message::user(
          "You wrote a command as text instead of calling the bash tool. You MUST use the bash "
          "tool to execute commands. Call the bash tool now with the command you just described."));
  EXPECT_EQ(f.sink.kinds().back(), kDone);

  // Without playbook mode, the same narrated text ends the turn after one request.
  Fixture untracked({Reply::answer("STEP: dns\nI would run dig.")});
  ASSERT_TRUE(untracked.run().ok());
  EXPECT_EQ(untracked.requests(), 1u);
}

TEST(AgentTest, FailureOfOurOwnIsReportedAndLeavesAValidConversation) {
  Reply failing = Reply::answer("never");
  // `before` throws on the second request, after both tool calls already got their results.
  failing.before = [] { throw std::runtime_error("disk on fire"); };
  Fixture f({Reply::tools({call("ok_a"), call("ok_b")}), failing, Reply::answer("fine")});
  Status result = f.run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "Internal error: disk on fire");
  EXPECT_EQ(f.sink.all<event::Warning>().at(0).message, "Internal error: disk on fire");
  EXPECT_EQ(f.sink.kinds().back(), kDone);
  // Both calls had results, so the failure leaves nothing unanswered.
  EXPECT_EQ(history_problem(f.agent.messages()), "");
  ASSERT_TRUE(f.run("again").ok());
  EXPECT_EQ(f.sink.text(), "fine");
}

TEST(AgentTest, CancelledTurnEndsWithDoneAndEveryCallAnswered) {
  // While the model streams: its unfinished answer is left out.
  {
    // The first reply never finishes on its own; only the stop request ends it.
    Fixture f({Reply::hanging("Let me think"), Reply::answer("next")});
    std::stop_source cancel;
    // Waits until the model has received the request before cancelling, so the stop hits during
    // the stream.
    std::jthread canceller([&] {
      while (f.requests() == 0) std::this_thread::yield();
      cancel.request_stop();
    });
    ASSERT_TRUE(f.agent.process_message("hi", f.sink, cancel.get_token()).ok());
    EXPECT_EQ(f.sink.kinds().back(), kDone);
    // The unfinished answer was not appended.
    EXPECT_EQ(f.agent.messages().back(), llm::Message::user("hi"));
    ASSERT_TRUE(f.run("again").ok());
    EXPECT_EQ(history_problem(f.request(1)), "");
  }
  // While a tool runs: it and the calls after it are answered.
  {
    Fixture f({Reply::tools({call("ok_a"), call("ok_b"), call("ok_c")}), Reply::answer("next")});
    std::stop_source cancel;
    // Cancels from inside ok_b; the tool sees the stop through its context, and ok_c never runs.
    f.agent.set_tool_runner([&](std::string_view name, const json&, tools::ToolContext& context) {
      if (name == "ok_b") {
        cancel.request_stop();
        EXPECT_TRUE(context.stop.stop_requested());
        return tools::failed("Cancelled by the user");
      }
      return tools::ok("ran");
    });
    ASSERT_TRUE(f.agent.process_message("hi", f.sink, cancel.get_token()).ok());
    EXPECT_EQ(f.sink.kinds().back(), kDone);
    EXPECT_EQ(f.requests(), 1u);
    const auto& history = f.agent.messages();
    // The six messages are system, user, assistant, ok_a's "ran", ok_b's own cancellation result
    // and the added answer for ok_c.
    ASSERT_EQ(history.size(), 6u);
    EXPECT_EQ(history[3].content, "ran");
    EXPECT_EQ(history[4].content, "Cancelled by the user");
    EXPECT_EQ(history[5],
              llm::Message::tool("Cancelled by the user", history[2].tool_calls->at(2).id));
    ASSERT_TRUE(f.run("again").ok());
    EXPECT_EQ(history_problem(f.request(1)), "");
  }
}

TEST(QueueSinkTest, WaitsForRoomUntilTheTurnIsCancelled) {
  // A channel of 16 events, far fewer than the 300 texts sent below.
  auto [tx, rx] = make_channel<AgentEvent>(16);
  std::stop_source turn, quit;
  QueueSink sink(std::move(tx), turn.get_token(), quit.get_token());
  // The reader starts late, so the 300 texts arrive only if `emit` waits for room instead of
  // dropping them.
  std::jthread reader([&rx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a slow terminal
    int texts = 0;
    while (auto e = rx.recv()) {
      if (std::holds_alternative<event::Done>(*e)) break;
      ++texts;
    }
    EXPECT_EQ(texts, 300);
  });
  for (int i = 0; i < 300; ++i) sink.emit(event::Text{std::to_string(i)});
  sink.emit(event::Done{});
  reader.join();

  // Cancelled: nothing waits for a reader that no longer shows the turn, but
  // Done still waits for room, and nothing waits once the session ends.
  turn.request_stop();
  // 20 texts exceed the 16 slots, and with the turn cancelled this loop must not block.
  for (int i = 0; i < 20; ++i) sink.emit(event::Text{"late"});
  std::jthread drain([&rx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (auto e = rx.recv()) {
      if (std::holds_alternative<event::Done>(*e)) break;
    }
  });
  // Done still waits until the drain thread makes room.
  sink.emit(event::Done{});
  drain.join();
  quit.request_stop();
  // After quit, neither these texts nor Done may block, though nothing reads any more.
  for (int i = 0; i < 20; ++i) sink.emit(event::Text{"late"});
  sink.emit(event::Done{});
}

TEST(QueueSinkTest, AsksThroughTheQueueAndAnUnansweredQuestionRefuses) {
  // A capacity of 4 is enough, since each question is read before the next is asked.
  auto [tx, rx] = make_channel<AgentEvent>(4);
  std::stop_source turn, quit;
  QueueSink sink(std::move(tx), turn.get_token(), quit.get_token());
  std::jthread front_end([&rx] {
    auto first = rx.recv();
    auto& request = std::get<event::ApprovalRequest>(*first);
    EXPECT_EQ(request.question.command, "curl x");
    // The first question is answered through its reply channel.
    EXPECT_TRUE(request.reply.send(tools::Approval::ForSession));
    // The second request is destroyed at the end of the thread without an answer, which `ask` must
    // treat as a refusal.
    auto second = rx.recv();  // dropped without an answer
  });
  using ostrel_core::Capability;
  EXPECT_EQ(sink.ask({"curl x", {Capability::NetEgress}}, turn.get_token()),
            tools::Approval::ForSession);
  EXPECT_EQ(sink.ask({"curl y", {Capability::NetEgress}}, turn.get_token()),
            tools::Approval::Refuse);
  front_end.join();
  turn.request_stop();  // a cancelled turn asks nobody
  // The turn is cancelled, so `ask` refuses without putting a question on the queue.
  EXPECT_EQ(sink.ask({"curl z", {Capability::NetEgress}}, turn.get_token()),
            tools::Approval::Refuse);
}

}  // namespace agent
