#include "llm/stream.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace llm {
namespace {

struct Decoded {
  std::vector<StreamEvent> events;
  Result<Message> message = Error("not finished");
  bool done = false;
};

std::string events_text(const std::vector<StreamEvent>& events, StreamEvent::Kind kind) {
  std::string out;
  for (const auto& e : events) {
    if (e.kind == kind) out += e.text;
  }
  return out;
}

Decoded decode(const std::vector<std::string>& pieces) {
  Decoded d;
  StreamDecoder decoder([&](const StreamEvent& e) { d.events.push_back(e); });
  for (const auto& p : pieces) decoder.feed(p);
  d.done = decoder.done();
  d.message = decoder.finish();
  return d;
}

std::string content_line(const std::string& text) {
  return "data: {\"choices\":[{\"delta\":{\"content\":\"" + text + "\"}}]}\n";
}

}  // namespace

TEST(StreamDecoderTest, DataLineCutInTwoGivesOneToken) {
  std::string line = content_line("Hello");
  size_t cut = line.find("He") + 2;
  Decoded d = decode({line.substr(0, cut), line.substr(cut)});
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0].text, "Hello");
  EXPECT_EQ(d.message.value().content, "Hello");
}

TEST(StreamDecoderTest, SkipsEverythingThatIsNotAWellFormedDataLine) {
  std::vector<std::string> skipped = {
      ": keep-alive comment\n",
      "event: message\n",
      "id: 7\n",
      "retry: 100\n",
      "data:{\"choices\":[{\"delta\":{\"content\":\"nospace\"}}]}\n",
      "data: not json\n",
      "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}},{\"finish_reason\":null}]}\n",  // no
                                                                                           // delta
      "data: {\"choices\":[{\"delta\":{\"content\":\"b\"},\"finish_reason\":3}]}\n",
      "data: {\"choices\":[{\"delta\":{\"content\":7}}]}\n",
      "data: {\"choices\":[{\"delta\":{\"content\":\"c\",\"content\":\"d\"}}]}\n",
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":-1}]}}]}\n",
      "data: {\"choices\":[{\"delta\":null}]}\n",
      "data: {\"object\":\"chunk\"}\n",
      "data: []\n",
      "dat\n",
      "\n",
  };
  for (const auto& line : skipped) {
    Decoded d = decode({line, content_line("ok"), "data: [DONE]\n"});
    EXPECT_EQ(events_text(d.events, StreamEvent::Kind::Token), "ok") << line;
  }
}

TEST(StreamDecoderTest, RepeatsOutsideTheMembersWeReadDoNotMatter) {
  Decoded d =
      decode({"data: {\"x\":1,\"x\":2,\"choices\":[{\"delta\":{\"content\":\"y\","
              "\"role\":\"a\",\"role\":\"b\"}}]}\n"});
  EXPECT_EQ(events_text(d.events, StreamEvent::Kind::Token), "y");
}

TEST(StreamDecoderTest, DoneEndsTheStreamEvenWithBlanksAndMoreLines) {
  Decoded d =
      decode({content_line("a") + "data: [DONE]   \r\n" + content_line("b"), content_line("c")});
  EXPECT_TRUE(d.done);
  EXPECT_EQ(d.message.value().content, "a");
}

TEST(StreamDecoderTest, EmptyAndNullContentProduceNoEvent) {
  Decoded d =
      decode({"data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n",
              "data: {\"choices\":[{\"delta\":{\"content\":null,\"reasoning_content\":null}}]}\n"});
  EXPECT_TRUE(d.events.empty());
  EXPECT_EQ(d.message.value().content, "");
}

TEST(StreamDecoderTest, UnterminatedLastLineAndPlainJsonBodyAreIgnored) {
  Decoded d = decode({content_line("a"), content_line("b").substr(0, 20)});
  EXPECT_EQ(d.message.value().content, "a");
  Decoded plain = decode({"{\"choices\":[{\"message\":{\"content\":\"hi\"}}]}"});
  Message m = plain.message.value();
  EXPECT_EQ(m.content, "");
  EXPECT_FALSE(m.tool_calls);
}

TEST(StreamDecoderTest, CharacterSplitBetweenPiecesArrivesIntact) {
  std::string line = content_line("caf\xC3\xA9 \xF0\x9F\x98\x80");
  size_t e_acute = line.find("\xC3") + 1;
  size_t emoji = line.find("\xF0") + 2;
  Decoded d =
      decode({line.substr(0, e_acute), line.substr(e_acute, emoji - e_acute), line.substr(emoji)});
  EXPECT_EQ(d.message.value().content, "caf\xC3\xA9 \xF0\x9F\x98\x80");
  Decoded invalid =
      decode({content_line("a\xFF"
                           "b")});
  EXPECT_EQ(invalid.message.value().content,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(StreamDecoderTest, ReasoningIsReportedButNotKept) {
  Decoded d = decode(
      {"data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"hmm\",\"content\":\"x\"}}]}\n"});
  ASSERT_EQ(d.events.size(), 2u);
  EXPECT_EQ(d.events[0].kind, StreamEvent::Kind::Reasoning);
  EXPECT_EQ(d.events[1].kind, StreamEvent::Kind::Token);
  EXPECT_EQ(d.message.value().content, "x");
}

TEST(StreamDecoderTest, ServerErrorInsideTheStreamFailsTheCall) {
  Decoded d = decode({content_line("partial"),
                      "data: {\"error\":{\"code\":500,\"message\":\"out of "
                      "memory\",\"type\":\"server_error\"}}\n\n"});
  ASSERT_FALSE(d.message.ok());
  EXPECT_EQ(d.message.error().message(), "Stream error");
  EXPECT_EQ(d.message.error().causes(), std::vector<std::string>{"out of memory"});
  EXPECT_EQ(events_text(d.events, StreamEvent::Kind::Token), "partial");
}

TEST(ToolCallAssemblyTest, FragmentsMergeByIndexWithIdsAndRepair) {
  auto call = [](const std::string& body) {
    return "data: {\"choices\":[{\"delta\":{\"tool_calls\":[" + body + "]}}]}\n";
  };
  Decoded d = decode({
      call("{\"index\":0,\"id\":\"a\",\"function\":{\"name\":\"bash\",\"arguments\":\"{\\\"comm\"}"
           "}"),
      call("{\"index\":0,\"function\":{\"arguments\":\"and\\\": \\\"ls\\\"}\"}}"),
      call("{\"index\":2,\"function\":{\"name\":\"ls\"}}"),  // builder 1 never gets a name
      call("{\"index\":1,\"function\":{\"arguments\":\"{}\"}}"),
      call("{\"function\":{\"name\":\"read_file\"}}"),  // no index: position 0, name replaced
      call("{\"index\":3,\"function\":{\"name\":\"edit_file\",\"arguments\":\"{\\\"a\\\": 1,}\"}}"),
  });
  Message m = d.message.value();
  ASSERT_TRUE(m.tool_calls);
  ASSERT_EQ(m.tool_calls->size(), 3u);
  EXPECT_FALSE(m.content);
  EXPECT_EQ((*m.tool_calls)[0],
            (ToolCall{"a", "function", {"read_file", "{\"command\": \"ls\"}"}}));
  EXPECT_EQ((*m.tool_calls)[1], (ToolCall{"call_2", "function", {"ls", "{}"}}));
  EXPECT_EQ((*m.tool_calls)[2], (ToolCall{"call_3", "function", {"edit_file", "{\"a\": 1}"}}));
}

TEST(ToolCallAssemblyTest, AnswerTextAndCallsTogether) {
  std::vector<ToolCallBuilder> builders(3);
  builders[0].name = "bash";
  builders[1].name = "ls";
  builders[2].name = "ls";
  Message m = build_response_message("Let me look.", builders);
  EXPECT_EQ(m.content, "Let me look.");
  ASSERT_EQ(m.tool_calls->size(), 3u);
  EXPECT_EQ((*m.tool_calls)[2].id, "call_2");
  EXPECT_EQ((*m.tool_calls)[0].function.arguments, "{}");
}

TEST(StreamDecoderTest, LongLineInManySmallPiecesIsAssembled) {
  std::string text(200000, 'x');
  std::string line = content_line(text);
  std::vector<std::string> pieces;
  for (size_t i = 0; i < line.size(); i += 7) pieces.push_back(line.substr(i, 7));
  Decoded d = decode(pieces);
  EXPECT_EQ(d.message.value().content, text);
}

// The captures of a real llama-server, fed whole and byte by byte.
TEST(StreamDecoderTest, DecodesRealServerCaptures) {
  std::string text = read_file(std::string(LLAMA_FIXTURES) + "/stream_text.sse");
  std::string tools = read_file(std::string(LLAMA_FIXTURES) + "/stream_tools.sse");
  for (bool bytewise : {false, true}) {
    auto pieces = [&](const std::string& body) {
      std::vector<std::string> out;
      if (!bytewise) return std::vector<std::string>{body};
      for (char c : body) out.emplace_back(1, c);
      return out;
    };
    Decoded t = decode(pieces(text));
    EXPECT_TRUE(t.done);
    EXPECT_EQ(t.message.value(), (Message{"assistant", "Hello! I am a tiny test model.", {}, {}}));

    Decoded c = decode(pieces(tools));
    EXPECT_EQ(events_text(c.events, StreamEvent::Kind::Reasoning),
              "The user wants the files listed. I will call ls.\n");
    Message m = c.message.value();
    EXPECT_EQ(m.content, "Listing the project directory.\n");
    ASSERT_TRUE(m.tool_calls);
    ASSERT_EQ(m.tool_calls->size(), 1u);
    EXPECT_EQ(
        (*m.tool_calls)[0],
        (ToolCall{"ugMWvU0sZALUUToNWvZ2qKbbOZ50gk1Y", "function", {"ls", "{\"path\": \".\"}"}}));
  }
}

}  // namespace llm
