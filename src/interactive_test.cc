/*
 * Drives the agent task end to end with a scripted model. AgentTask builds both queues, spawns the
 * loop and keeps the command sender, the event receiver and the model's shared script. Tests send
 * commands, read one turn's events up to Done, and check the requests the model saw. They also
 * check that failures and cancels leave the session usable, and that a stop request ends a hanging
 * request or shell command within seconds.
 */
#include "interactive.h"

#include <gtest/gtest.h>

#include <thread>

#include "agent/scripted_model.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace orchestrator {
namespace {

using namespace std::chrono_literals;

using agent::call;
using Reply = agent::ScriptedReply;

struct AgentTask {
  explicit AgentTask(std::vector<Reply> replies, const std::filesystem::path& project = "/tmp") {
    auto [etx, erx] = make_channel<agent::AgentEvent>(kEventQueueCapacity);
    auto [ctx, crx] = make_channel<tui::TuiCommand>(kCommandQueueCapacity);
    events = std::move(erx);
    commands = std::move(ctx);
    auto model = std::make_unique<agent::ScriptedModel>(std::move(replies));
    // The script is taken before the model is moved into the agent; the test keeps reading it
    // through this shared pointer.
    script = model->script();
    agent::Settings settings;
    settings.project = project;
    agent::Agent agent(std::move(settings), std::move(model));
    task = spawn_agent_loop(std::move(agent), std::move(etx), std::move(crx));
  }
  // The events of one turn, up to its Done.
  std::vector<agent::AgentEvent> turn() {
    std::vector<agent::AgentEvent> out;
    // If the queue closes before a Done, recv yields nothing and the events gathered so far are
    // returned.
    while (auto e = events.recv()) {
      out.push_back(*e);
      if (std::holds_alternative<agent::event::Done>(*e)) break;
    }
    return out;
  }
  std::shared_ptr<agent::ScriptedModel::Script> script;
  Receiver<agent::AgentEvent> events;
  Sender<tui::TuiCommand> commands;
  // Declared last so it is destroyed first: its destructor requests a stop and joins before the
  // queues it uses go away.
  std::jthread task;
};

}  // namespace

TEST(InteractiveModeTest, ProjectDisplayName) {
  EXPECT_EQ(project_display_name("/home/ada/myproj"), "myproj");
  EXPECT_EQ(project_display_name("/home/ada/caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(project_display_name("/home/ada/bad\xFF"), "project");
}

TEST(InteractiveModeTest, AgentTaskRunsTurnsClearsAndEndsWithItsQueue) {
  AgentTask t({Reply::answer("one"),
               Reply::failure("llama-server returned 503 Service Unavailable: x"),
               Reply::answer("three")});
  ASSERT_TRUE(t.commands.send(tui::command::UserMessage{"a"}));
  EXPECT_EQ(t.turn().size(), 3u);  // UserPrompt, Text, Done
  ASSERT_TRUE(t.commands.send(tui::command::Clear{}));
  ASSERT_TRUE(t.commands.send(tui::command::UserMessage{"b"}));
  auto failed = t.turn();
  EXPECT_EQ(std::get<agent::event::Warning>(failed.at(1)).message,
            "LLM error: llama-server returned 503 Service Unavailable: x");
  ASSERT_TRUE(t.commands.send(tui::command::UserMessage{"c"}));
  // agent_loop sends its "Error: …" warning only after the failed turn's Done, so it arrives first
  // among the next turn's events.
  auto late = t.turn();
  EXPECT_EQ(std::get<agent::event::Warning>(late.at(0)).message,
            "Error: llama-server returned 503 Service Unavailable: x");
  // Two messages, the system one and "b": the Clear emptied the history of turn "a".
  EXPECT_EQ(t.script->requests.at(1).size(), 2u);  // cleared before "b"
  // With the commands released, the agent loop's recv ends its while loop, so the task returns
  // without a Quit command.
  t.commands.release();
  EXPECT_EQ(t.events.recv(), std::nullopt);  // the task ended and closed its queue
}

TEST(InteractiveModeTest, AFailureInATurnIsShownAndTheSessionGoesOn) {
  Reply failing = Reply::answer("never");
  // The throw comes before the reply is given, so the agent reports it inside the turn as
  // "Internal error: boom" and goes on.
  failing.before = [] { throw std::runtime_error("boom"); };
  AgentTask t({failing, Reply::answer("still here")});
  ASSERT_TRUE(t.commands.send(tui::command::UserMessage{"a"}));
  auto failed = t.turn();
  ASSERT_EQ(failed.size(), 3u);  // UserPrompt, Warning, Done
  EXPECT_EQ(std::get<agent::event::Warning>(failed[1]).message, "Internal error: boom");
  ASSERT_TRUE(t.commands.send(tui::command::UserMessage{"b"}));
  auto next = t.turn();
  EXPECT_EQ(std::get<agent::event::Warning>(next.at(0)).message, "Error: Internal error: boom");
  EXPECT_EQ(std::get<agent::event::Text>(next.at(2)).content, "still");
}

TEST(InteractiveModeTest, ACancelledTurnEndsWithDoneAndTheNextOneRuns) {
  AgentTask t({Reply::hanging("thinking"), Reply::answer("next")});
  std::stop_source cancel;
  ASSERT_TRUE(t.commands.send(tui::command::UserMessage{"a", cancel.get_token()}));
  // Waiting for the echo makes sure the turn is under way before it is cancelled.
  auto first = t.events.recv();  // the echo: the turn runs
  ASSERT_TRUE(first && std::holds_alternative<agent::event::UserPrompt>(*first));
  // run_turn's callback on this token stops the turn's own stop source, which the hanging reply
  // obeys.
  cancel.request_stop();
  auto rest = t.turn();
  ASSERT_FALSE(rest.empty());
  EXPECT_TRUE(std::holds_alternative<agent::event::Done>(rest.back()));
  ASSERT_TRUE(t.commands.send(tui::command::UserMessage{"b"}));
  auto next = t.turn();
  EXPECT_EQ(std::get<agent::event::Text>(next.at(1)).content, "next");
  // The task thread may still touch the script, so it is read under its mutex.
  std::lock_guard lock(t.script->mutex);
  EXPECT_EQ(t.script->requests.at(1).size(), 3u);  // system, a, b: nothing of the lost answer
  EXPECT_EQ(agent::history_problem(t.script->requests.at(1)), "");
}

// Both cases stop the whole task, not just the turn: the stop reaches run_turn through its quit
// callback.
TEST(InteractiveModeTest, AbortEndsAModelRequestOrAShellCommandPromptly) {
  TempDir project;
  for (bool in_shell : {true, false}) {
    // The shell writes its own process id ($$) to sh.pid so the test can check that it was killed.
    Reply shell = Reply::tools({call("bash", R"({"command": "echo $$ > sh.pid; sleep 100"})")});
    Reply slow = Reply::hanging("late");
    AgentTask t({in_shell ? shell : slow}, project.path());
    ASSERT_TRUE(t.commands.send(tui::command::UserMessage{"go"}));
    if (in_shell) {
      ASSERT_TRUE(wait_for_file(project / "sh.pid", 10s));
    } else {
      std::this_thread::sleep_for(500ms);  // waiting for the slow answer
    }
    std::this_thread::sleep_for(100ms);
    auto started = std::chrono::steady_clock::now();
    t.task.request_stop();
    t.task.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    if (in_shell) {
      pid_t shell = std::stoi(project.read("sh.pid"));
      // Polls up to 50 × 20 ms = 1 s for the killed shell to disappear.
      for (int i = 0; i < 50 && process_alive(shell); ++i) std::this_thread::sleep_for(20ms);
      EXPECT_FALSE(process_alive(shell));
    }
  }
}

}  // namespace orchestrator
