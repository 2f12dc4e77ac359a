/*
 * Tests the streamed-body decoder with hand-made server-sent lines, captured bodies and endless
 * bodies, cut into pieces that split lines and UTF-8 characters at awkward places. The decode
 * helper feeds every piece to one StreamDecoder with default limits and records each event through
 * the callback. It reads done() before finish() and keeps the finished message. The limit tests
 * build their own decoders with small limits. Each feeds a first piece, then a repeated one, and
 * checks both the single cause under "Stream error" and the memory the decoder holds after every
 * piece.
 */
#include "llm/stream.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "temp_dir.h"

namespace llm {
namespace {

struct Decoded {
  std::vector<StreamEvent> events;
  Result<Message> message = Error("not finished");
  bool done = false;
};

// Joins the texts of one kind in arrival order, so a test can check the whole text however the
// decoder split it into events.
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
  // Read before finish(), so it shows whether the end marker or a failure arrived while the pieces
  // were fed.
  d.done = decoder.done();
  d.message = decoder.finish();
  return d;
}

// The text goes into the JSON unescaped, so callers must pass text without quotes, backslashes or
// control characters.
std::string content_line(const std::string& text) {
  return "data: {\"choices\":[{\"delta\":{\"content\":\"" + text + "\"}}]}\n";
}

}  // namespace

TEST(StreamDecoderTest, DataLineCutInTwoGivesOneToken) {
  std::string line = content_line("Hello");
  // The cut falls just after "He" inside the JSON string, so the first piece ends in an incomplete
  // line. A single event with the whole word shows that text is reported only once its line is
  // complete.
  size_t cut = line.find("He") + 2;
  Decoded d = decode({line.substr(0, cut), line.substr(cut)});
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0].text, "Hello");
  EXPECT_EQ(d.message.value().content, "Hello");
}

TEST(StreamDecoderTest, SkipsEverythingThatIsNotAWellFormedDataLine) {
  // Each entry must be dropped as a whole. The two-choice line, the numeric finish_reason, the
  // numeric content, the repeated content key and the negative index all carry text or a call, yet
  // only the following "ok" line may produce a token. "data:" without its space, comments and
  // other field names are not data lines.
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

// Duplicate keys are tolerated in members the decoder does not read (the top-level x, the role),
// unlike the repeated content key that gets a line skipped above.
TEST(StreamDecoderTest, RepeatsOutsideTheMembersWeReadDoNotMatter) {
  Decoded d =
      decode({"data: {\"x\":1,\"x\":2,\"choices\":[{\"delta\":{\"content\":\"y\","
              "\"role\":\"a\",\"role\":\"b\"}}]}\n"});
  EXPECT_EQ(events_text(d.events, StreamEvent::Kind::Token), "y");
}

TEST(StreamDecoderTest, DoneEndsTheStreamEvenWithBlanksAndMoreLines) {
  // The marker still counts with trailing blanks and a CRLF ending. The b line in the same piece
  // and the c piece after it are never decoded.
  Decoded d =
      decode({content_line("a") + "data: [DONE]   \r\n" + content_line("b"), content_line("c")});
  EXPECT_TRUE(d.done);
  EXPECT_EQ(d.message.value().content, "a");
}

// An empty string and null both count as no text, so there is no event. With no tool calls either,
// the message still has content, equal to the empty string.
TEST(StreamDecoderTest, EmptyAndNullContentProduceNoEvent) {
  Decoded d =
      decode({"data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n",
              "data: {\"choices\":[{\"delta\":{\"content\":null,\"reasoning_content\":null}}]}\n"});
  EXPECT_TRUE(d.events.empty());
  EXPECT_EQ(d.message.value().content, "");
}

TEST(StreamDecoderTest, UnterminatedLastLineAndPlainJsonBodyAreIgnored) {
  // The second line is cut to its first 20 bytes and never gets its newline, so finish drops it
  // without an error.
  Decoded d = decode({content_line("a"), content_line("b").substr(0, 20)});
  EXPECT_EQ(d.message.value().content, "a");
  // A whole non-streamed body has no data line and no newline. finish still succeeds, with empty
  // content and no tool calls.
  Decoded plain = decode({"{\"choices\":[{\"message\":{\"content\":\"hi\"}}]}"});
  Message m = plain.message.value();
  EXPECT_EQ(m.content, "");
  EXPECT_FALSE(m.tool_calls);
}

TEST(StreamDecoderTest, CharacterSplitBetweenPiecesArrivesIntact) {
  std::string line = content_line("caf\xC3\xA9 \xF0\x9F\x98\x80");
  // The é is cut after its first byte and the four-byte emoji after its second, so the first two
  // pieces each end inside a character.
  size_t e_acute = line.find("\xC3") + 1;
  size_t emoji = line.find("\xF0") + 2;
  Decoded d =
      decode({line.substr(0, e_acute), line.substr(e_acute, emoji - e_acute), line.substr(emoji)});
  EXPECT_EQ(d.message.value().content, "caf\xC3\xA9 \xF0\x9F\x98\x80");
  // A lone 0xFF byte is not valid UTF-8 and comes out as the three bytes of U+FFFD.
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
  // Reasoning and answer text in one delta give two events, reasoning first. Only the event order
  // and the content are checked here.
  ASSERT_EQ(d.events.size(), 2u);
  EXPECT_EQ(d.events[0].kind, StreamEvent::Kind::Reasoning);
  EXPECT_EQ(d.events[1].kind, StreamEvent::Kind::Token);
  EXPECT_EQ(d.message.value().content, "x");
}

TEST(StreamDecoderTest, ServerErrorInsideTheStreamFailsTheCall) {
  // Text already reported stays reported. The error event's message becomes the only cause, and
  // the blank line after it changes nothing.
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
  // Both index-0 fragments join their arguments into {"command": "ls"}. The fragment without an
  // index also goes to position 0, where it replaces the name bash with read_file and keeps id a.
  // Index 1 only ever gets arguments and no name, so it is dropped. A call without an id gets
  // call_ plus its position, not its place in the result, so the second call is call_2. The
  // trailing comma in index 3's arguments is removed.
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
  // With tool calls and no answer text, the message has no content at all, unlike the empty
  // content of a text-only stream.
  EXPECT_FALSE(m.content);
  EXPECT_EQ((*m.tool_calls)[0],
            (ToolCall{"a", "function", {"read_file", "{\"command\": \"ls\"}"}}));
  EXPECT_EQ((*m.tool_calls)[1], (ToolCall{"call_2", "function", {"ls", "{}"}}));
  EXPECT_EQ((*m.tool_calls)[2], (ToolCall{"call_3", "function", {"edit_file", "{\"a\": 1}"}}));
}

TEST(ToolCallAssemblyTest, AnswerTextAndCallsTogether) {
  // These builders have only a name. The missing id becomes call_ plus the position, and missing
  // arguments become {}.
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
  // The line is 200,045 bytes fed as 28,579 pieces of up to 7 bytes, so only the last feed
  // completes it. The default limits must allow a line this long.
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
  // Byte-by-byte feeding cuts every line and every multi-byte character, so both passes must give
  // the same results.
  for (bool bytewise : {false, true}) {
    auto pieces = [&](const std::string& body) {
      std::vector<std::string> out;
      if (!bytewise) return std::vector<std::string>{body};
      for (char c : body) out.emplace_back(1, c);
      return out;
    };
    Decoded t = decode(pieces(text));
    EXPECT_TRUE(t.done);
    // The text-only capture yields a plain assistant message with the remaining three fields
    // empty.
    EXPECT_EQ(t.message.value(),
              (Message{"assistant", "Hello! I am a tiny test model.", {}, {}, {}}));

    // The tool capture carries reasoning, answer text and one call. The reasoning is both reported
    // as events and kept in the message.
    Decoded c = decode(pieces(tools));
    EXPECT_EQ(events_text(c.events, StreamEvent::Kind::Reasoning),
              "The user wants the files listed. I will call ls.\n");
    Message m = c.message.value();
    EXPECT_EQ(m.content, "Listing the project directory.\n");
    EXPECT_EQ(m.reasoning_content, "The user wants the files listed. I will call ls.\n");
    ASSERT_TRUE(m.tool_calls);
    ASSERT_EQ(m.tool_calls->size(), 1u);
    EXPECT_EQ(
        (*m.tool_calls)[0],
        (ToolCall{"ugMWvU0sZALUUToNWvZ2qKbbOZ50gk1Y", "function", {"ls", "{\"path\": \".\"}"}}));
  }
}

namespace {

std::string tool_line(const std::string& call) {
  return "data: {\"choices\":[{\"delta\":{\"tool_calls\":[" + call + "]}}]}\n";
}

// A server's body without end: the first line, then the same piece forever.
struct Attack {
  const char* name;
  // Fed once before any repeat; may be empty.
  std::string first;
  std::string repeated;  // empty: the body ends after `first`
  // The one cause finish() must report under "Stream error".
  std::string cause;
};

}  // namespace

// Every attack against small limits ends the stream with "Stream error"
// naming the limit it broke, and the decoder never holds more than a fixed
// budget of memory, however much the server sends.
TEST(StreamLimitsTest, EachLimitEndsTheStreamWithinAFixedByteBudget) {
  // Small limits, so each body breaks its limit quickly, except the bodies ended only by the
  // 200,000-byte body total.
  StreamLimits limits;
  limits.max_tool_calls = 4;
  limits.max_line_bytes = 1000;
  limits.max_text_bytes = 4000;
  limits.max_tool_call_bytes = 4000;
  limits.max_body_bytes = 200000;
  limits.max_json_depth = 8;
  // 32 KiB is far below the body limit, so staying under it shows that nothing held grows with the
  // body.
  const size_t kBudget = 32 * 1024;
  const std::string x100(100, 'x');
  // The endless line starts with 39 bytes and passes 1000 on the tenth 100-byte repeat, before any
  // newline. Endless text passes 4000 on the 41st line, and reasoning counts against the same
  // total. Endless arguments hold the 4-byte name plus 100 per line, 4004 after the 40th. The long
  // ids reach 3600, and the 900-byte name makes 4500. The replaced id keeps 900 held bytes, so
  // only the body total ends it. 14-byte comments pass 200,000 on the 14,286th repeat. Index 4 is
  // one past the four allowed, and 2^64-1 is reported whole.
  const Attack attacks[] = {
      {"endless line", "data: {\"choices\":[{\"delta\":{\"content\":\"", x100,
       "A line of the stream is longer than 1000 bytes"},
      {"one long line", content_line(std::string(1200, 'y')), "",
       "A line of the stream is longer than 1000 bytes"},
      {"endless text", "", content_line(x100), "The answer's text is longer than 4000 bytes"},
      {"endless reasoning", "",
       "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"" + x100 + "\"}}]}\n",
       "The answer's text is longer than 4000 bytes"},
      {"endless arguments", tool_line("{\"index\":0,\"function\":{\"name\":\"bash\"}}"),
       tool_line("{\"index\":0,\"function\":{\"arguments\":\"" + x100 + "\"}}"),
       "The tool calls are longer than 4000 bytes"},
      {"long ids in every call", "",
       tool_line("{\"index\":1,\"id\":\"" + std::string(900, 'i') + "\"}") +
           tool_line("{\"index\":2,\"id\":\"" + std::string(900, 'j') + "\"}") +
           tool_line("{\"index\":3,\"id\":\"" + std::string(900, 'k') + "\"}") +
           tool_line("{\"index\":0,\"id\":\"" + std::string(900, 'l') + "\"}") +
           tool_line("{\"index\":0,\"function\":{\"name\":\"" + std::string(900, 'n') + "\"}}"),
       "The tool calls are longer than 4000 bytes"},
      {"an id replaced forever", "",
       tool_line("{\"index\":0,\"id\":\"" + std::string(900, 'i') + "\"}"),
       "The streamed answer is longer than 200000 bytes"},
      {"comments forever", "", ": keep-alive\n\n",
       "The streamed answer is longer than 200000 bytes"},
      {"index at the limit", tool_line("{\"index\":4,\"function\":{\"name\":\"ls\"}}"), "",
       "Tool call index 4 is out of range: at most 4 tool calls per answer"},
      {"largest index", tool_line("{\"index\":18446744073709551615}"), "",
       "Tool call index 18446744073709551615 is out of range: at most 4 tool calls per answer"},
      {"deep event", "data: {\"error\":" + std::string(9, '[') + std::string(9, ']') + "}\n", "",
       "An event nests deeper than 8 levels"},
      {"deep arguments",
       tool_line("{\"function\":{\"name\":\"x\",\"arguments\":\"" + std::string(9, '{') + "\"}}") +
           "data: [DONE]\n",
       "", "Tool call arguments nest deeper than 8 levels"},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    // A fresh decoder for each body, with the small limits and a callback that drops every event.
    StreamDecoder decoder([](const StreamEvent&) {}, limits);
    size_t fed = 0;
    decoder.feed(attack.first);
    // Stops once the decoder is done, when there is no repeat, or after 10 MiB. A limit that never
    // triggers still ends the loop, and finish must then fail.
    while (!decoder.done() && !attack.repeated.empty() && fed < 10 * kMiB) {
      decoder.feed(attack.repeated);
      fed += attack.repeated.size();
      ASSERT_LE(decoder.memory_held(), kBudget) << "after " << fed << " bytes";
    }
    EXPECT_LE(decoder.memory_held(), kBudget);
    auto result = decoder.finish();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "Stream error");
    EXPECT_EQ(result.error().causes(), std::vector<std::string>{attack.cause});
  }
}

TEST(StreamLimitsTest, ErrorEventMessageIsCutToItsFirstLine) {
  StreamLimits limits;
  limits.max_error_text_bytes = 10;
  StreamDecoder decoder([](const StreamEvent&) {}, limits);
  // "first line" is exactly 10 bytes but loses its second line, so it is marked truncated.
  decoder.feed("data: {\"error\":{\"message\":\"first line\\nsecond line\"}}\n");
  // Arrives after the stream failed and is ignored; its own message would carry no truncation
  // mark.
  decoder.feed("data: {\"error\":{\"message\":\"first line\"}}\n");
  EXPECT_EQ(decoder.finish().error().causes(),
            std::vector<std::string>{"first line ...(truncated)"});
  limits.max_error_text_bytes = 4;  // inside the two bytes of the e acute
  StreamDecoder wide([](const StreamEvent&) {}, limits);
  wide.feed("data: {\"error\":{\"message\":\"caf\u00e9 au lait\"}}\n");
  // Byte 4 lies inside é, so the cut backs off to "caf" rather than keep half a character.
  EXPECT_EQ(wide.finish().error().causes(), std::vector<std::string>{"caf ...(truncated)"});
}

// With the limits as shipped: 128 calls are accepted and a 129th is not;
// 200,000 nested brackets anywhere end the stream before anything parses them.
TEST(StreamLimitsTest, ShippedLimitsOnCallsAndNesting) {
  // 128 calls at indices 0 to 127, one line each. Index 128 is then one past the shipped limit.
  std::string calls;
  for (int i = 0; i < 128; ++i) {
    calls += tool_line(fmt::format("{{\"index\":{},\"function\":{{\"name\":\"ls\"}}}}", i));
  }
  Decoded many = decode({calls});
  ASSERT_TRUE(many.message.ok());
  EXPECT_EQ(many.message.value().tool_calls->size(), 128u);
  Decoded too_many = decode({calls, tool_line("{\"index\":128}")});
  EXPECT_EQ(too_many.message.error().causes(),
            std::vector<std::string>{
                "Tool call index 128 is out of range: at most 128 tool calls per answer"});

  // 400,000 bytes of brackets on one line. The shipped depth limit of 64 trips both in an event
  // and inside a tool call's arguments string.
  std::string deep = std::string(200000, '[') + std::string(200000, ']');
  Decoded error = decode({"data: {\"error\":" + deep + "}\n"});
  EXPECT_EQ(error.message.error().causes(),
            std::vector<std::string>{"An event nests deeper than 64 levels"});
  Decoded arguments = decode(
      {tool_line("{\"function\":{\"name\":\"unknown_tool\",\"arguments\":\"" + deep + "\"}}")});
  EXPECT_EQ(arguments.message.error().causes(),
            std::vector<std::string>{"Tool call arguments nest deeper than 64 levels"});
}

}  // namespace llm
