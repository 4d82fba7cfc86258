/*
 * Tests the chat body text, single-line reading, the final counts and the non-streamed reply, and
 * drives ChatStreamParser the way the client does through run_stream. The stream tests split one
 * reply at every byte and in fixed sizes to show that pieces never change the result. They also
 * check each of the three byte bounds exactly at the bound and one byte past it: line length,
 * output length and bytes read.
 */
#include "relay/ollama_chat.hpp"

#include <gtest/gtest.h>

namespace j4::relay {
namespace {

TEST(ChatBodyTest, FullRequestInKeyOrder) {
  // Positional fields: model, prompt, max tokens (-1 passed through as num_predict), system text
  // and temperature. The empty system text still yields a system message, and the quotes in the
  // prompt are escaped while "você" stays raw UTF-8.
  CompleteRequest job{"llama3", "Oi \"você\"", -1, "", 0.7, true};
  const auto request = build_chat_request(job, true);
  EXPECT_EQ(request.messages, (std::vector<ChatMessage>{{"system", ""}, {"user", "Oi \"você\""}}));
  EXPECT_EQ(write_chat_body(request),
            R"({"model":"llama3","messages":[{"role":"system","content":""},)"
            R"({"role":"user","content":"Oi \"você\""}],"stream":true,)"
            R"("options":{"num_predict":-1,"temperature":0.7}})");
}

// With no token limit, system or temperature, the body still carries "options" as an empty object.
TEST(ChatBodyTest, MinimalRequestHasEmptyOptions) {
  CompleteRequest job{"m", "p", std::nullopt, std::nullopt, std::nullopt, true};
  EXPECT_EQ(
      write_chat_body(build_chat_request(job, false)),
      R"({"model":"m","messages":[{"role":"user","content":"p"}],"stream":false,"options":{}})");
}

// Checks that a whole-number temperature is written as 1.0, not 1, and that the largest int64 is
// written exactly.
TEST(ChatBodyTest, IntegralTemperatureKeepsItsFraction) {
  CompleteRequest job{"m", "p", 9223372036854775807, std::nullopt, 1.0, false};
  EXPECT_EQ(write_chat_body(build_chat_request(job, false)),
            R"({"model":"m","messages":[{"role":"user","content":"p"}],"stream":false,)"
            R"("options":{"num_predict":9223372036854775807,"temperature":1.0}})");
}

struct Delta {
  std::string delta;
  std::string output;
  friend bool operator==(const Delta&, const Delta&) = default;
};

struct LineCase {
  const char* line;
  ChatLineStatus status;
  // Starting from "x" lets a case tell "nothing appended" from "appended an empty piece".
  const char* output;  // after the line, starting from "x"
};

// Lets a failing parameterized case print its line text instead of raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.line; }

class ParseChatLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseChatLineTest, Reads) {
  std::string output = "x";
  std::vector<Delta> deltas;
  const auto result = parse_chat_line(GetParam().line, output, [&](auto d, auto all) {
    deltas.push_back({std::string(d), std::string(all)});
  });
  EXPECT_EQ(result.status, GetParam().status) << GetParam().line;
  EXPECT_EQ(output, GetParam().output) << GetParam().line;
  // A line appends at most once, and the callback's second argument must equal the whole output
  // after it.
  if (output != "x") {
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0].output, output);
  } else {
    EXPECT_TRUE(deltas.empty());
  }
}

// Among the rows: an empty error or an error object is not an error, "done" must be boolean,
// surrounding spaces and a trailing CR are trimmed, and the byte 0xFF in content comes out as
// U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseChatLineTest,
    ::testing::Values(
        LineCase{R"({"message":{"content":"ab"},"done":false})", ChatLineStatus::Continue, "xab"},
        LineCase{R"({"message":{"content":""}})", ChatLineStatus::Continue, "x"},
        LineCase{R"({"message":{"content":5}})", ChatLineStatus::Continue, "x"},
        LineCase{"", ChatLineStatus::Continue, "x"},
        LineCase{" \t\r", ChatLineStatus::Continue, "x"},
        LineCase{"not json", ChatLineStatus::Continue, "x"},
        LineCase{R"({"error":"model crashed"})", ChatLineStatus::Error, "x"},
        LineCase{R"({"error":""})", ChatLineStatus::Continue, "x"},
        LineCase{R"({"error":{"text":"x"}})", ChatLineStatus::Continue, "x"},
        LineCase{R"({"done":"true"})", ChatLineStatus::Continue, "x"},
        LineCase{R"({"done":true})", ChatLineStatus::Done, "x"},
        LineCase{"  {\"message\":{\"content\":\"!\"},\"done\":true}\r", ChatLineStatus::Done, "x!"},
        LineCase{"{\"message\":{\"content\":\"a\xff\"}}", ChatLineStatus::Continue, "xa\uFFFD"}));

// Worked limits: 12.9 truncates to 12; 1e30 and 2^64 (18446744073709551616) saturate to the
// largest uint64; -4, the text "9", ±1e400 (beyond a double) all read as 0; 1e-400 underflows to
// 0. An empty done_reason is kept, a numeric one is dropped.
TEST(ChatFinalTest, ReadsCounts) {
  struct Case {
    const char* line;
    ChatFinal expected;
  };
  const Case cases[] = {
      {R"({"done":true,"done_reason":"stop","prompt_eval_count":12,"eval_count":34})",
       {"stop", 12, 34}},
      {R"({"done":true,"done_reason":"","prompt_eval_count":12.9,"eval_count":1e30})",
       {"", 12, 18446744073709551615ull}},
      {R"({"done":true,"done_reason":1,"prompt_eval_count":-4,"eval_count":"9"})",
       {std::nullopt, 0, 0}},
      {R"({"done":true,"prompt_eval_count":1e400,"eval_count":-1e400})", {std::nullopt, 0, 0}},
      {R"({"done":true,"prompt_eval_count":18446744073709551616,"eval_count":1e-400})",
       {std::nullopt, 18446744073709551615ull, 0}},
      {R"({"done":true})", {std::nullopt, 0, 0}},
  };
  for (const auto& c : cases) {
    std::string output;
    // No callback is passed: none of these lines has content, and an empty callback is never
    // called.
    const auto result = parse_chat_line(c.line, output, {});
    EXPECT_EQ(result.status, ChatLineStatus::Done) << c.line;
    EXPECT_EQ(result.final, c.expected) << c.line;
  }
}

// A reply with multi-byte characters, CRLF, a blank and a non-JSON line, and
// no line feed after the final line.
const std::string kStream =
    "{\"message\":{\"content\":\"Ol\u00e1, \"},\"done\":false}\n"
    "{\"message\":{\"content\":\"\u65e5\u672c\"},\"done\":false}\r\n"
    "\n"
    "garbage that is not json\n"
    "{\"message\":{\"content\":\"\"},\"done\":false}\n"
    "{\"message\":{\"content\":\" \U0001F600\"},\"done\":false}\n"
    "{\"message\":{\"content\":\"!\"},\"done\":true,\"done_reason\":\"stop\","
    "\"prompt_eval_count\":3,\"eval_count\":4}";

struct StreamRun {
  ChatStreamParser::State state;
  std::string output;
  std::vector<Delta> deltas;
  std::expected<CompleteOutcome, RelayErrorCode> outcome;
};

// Mirrors the client: stops feeding once the parser leaves Reading, and calls finish only while it
// is still Reading.
StreamRun run_stream(const std::vector<std::string>& pieces) {
  StreamRun run{
      ChatStreamParser::State::Reading, {}, {}, std::unexpected(RelayErrorCode::BridgeError)};
  ChatStreamParser parser([&](std::string_view d, std::string_view all) {
    run.deltas.push_back({std::string(d), std::string(all)});
  });
  for (const auto& piece : pieces) {
    if (parser.feed(piece) != ChatStreamParser::State::Reading) break;
  }
  run.state = parser.state() == ChatStreamParser::State::Reading ? parser.finish() : parser.state();
  run.output = parser.output();
  run.outcome = parser.outcome();
  return run;
}

// The last piece is shorter whenever the size does not divide the text.
std::vector<std::string> split_every(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); i += size) out.push_back(text.substr(i, size));
  return out;
}

// The blank, non-JSON and empty-content lines produce no deltas, so four pieces of content give
// four deltas; the final line has no line feed and is read by finish.
TEST(ChatStreamParserTest, WholeReply) {
  const auto run = run_stream({kStream});
  ASSERT_EQ(run.state, ChatStreamParser::State::Done);
  ASSERT_TRUE(run.outcome.has_value());
  EXPECT_EQ(*run.outcome, (CompleteOutcome{"Ol\u00e1, \u65e5\u672c \U0001F600!", "stop", 3, 4}));
  EXPECT_EQ(run.deltas, (std::vector<Delta>{{"Ol\u00e1, ", "Ol\u00e1, "},
                                            {"\u65e5\u672c", "Ol\u00e1, \u65e5\u672c"},
                                            {" \U0001F600", "Ol\u00e1, \u65e5\u672c \U0001F600"},
                                            {"!", "Ol\u00e1, \u65e5\u672c \U0001F600!"}}));
}

// Cuts inside multi-byte characters must not matter, since lines are cut on line-feed bytes and
// only whole lines are decoded.
TEST(ChatStreamParserTest, SameResultWhateverThePieces) {
  const auto reference = run_stream({kStream});
  std::vector<std::vector<std::string>> splits = {split_every(kStream, 1), split_every(kStream, 3),
                                                  split_every(kStream, 7)};
  // Every two-piece split, each byte boundary (inside multi-byte characters too).
  for (std::size_t cut = 1; cut < kStream.size(); ++cut) {
    splits.push_back({kStream.substr(0, cut), kStream.substr(cut)});
  }
  for (const auto& pieces : splits) {
    const auto run = run_stream(pieces);
    EXPECT_EQ(run.state, reference.state);
    EXPECT_EQ(run.outcome, reference.outcome);
    EXPECT_EQ(run.deltas, reference.deltas);
  }
}

// Content after the final line in the same piece is not appended, and a later error line is not
// read.
TEST(ChatStreamParserTest, StopsReadingAtTheFinalLine) {
  ChatStreamParser parser;
  EXPECT_EQ(
      parser.feed("{\"message\":{\"content\":\"a\"},\"done\":true}\n{\"message\":{\"content\":"
                  "\"ignored\"}}\n"),
      ChatStreamParser::State::Done);
  EXPECT_EQ(parser.feed("{\"error\":\"late\"}\n"), ChatStreamParser::State::Done);
  EXPECT_EQ(parser.outcome(), (CompleteOutcome{"a", std::nullopt, 0, 0}));
}

TEST(ChatStreamParserTest, ErrorLineFails) {
  ChatStreamParser parser;
  // The error line has no line feed, so it stays buffered until finish reads it.
  parser.feed("{\"message\":{\"content\":\"a\"}}\n{\"error\":\"boom\"}");
  EXPECT_EQ(parser.state(), ChatStreamParser::State::Reading);
  EXPECT_EQ(parser.finish(), ChatStreamParser::State::Failed);
  EXPECT_EQ(parser.error(), RelayErrorCode::OllamaError);
  EXPECT_EQ(parser.outcome(), std::unexpected(RelayErrorCode::OllamaError));
}

TEST(ChatStreamParserTest, MissingFinalLineFails) {
  ChatStreamParser parser;
  parser.feed("{\"message\":{\"content\":\"text\"},\"done\":false}\n");
  EXPECT_EQ(parser.finish(), ChatStreamParser::State::Failed);
  EXPECT_EQ(parser.error(), RelayErrorCode::OllamaBadResponse);
  // The output gathered before the failure stays readable through output(), though outcome fails.
  EXPECT_EQ(parser.output(), "text");
}

TEST(ChatStreamParserTest, LineOverOneMebibyteFails) {
  ChatStreamParser parser;
  const std::string big(kMaxChatLineBytes, 'a');
  // kMaxChatLineBytes bytes with no line feed are still within the bound; the next byte takes the
  // buffered rest past it.
  EXPECT_EQ(parser.feed(big), ChatStreamParser::State::Reading);  // exactly at the bound
  EXPECT_EQ(parser.feed("b"), ChatStreamParser::State::Failed);
  EXPECT_EQ(parser.error(), RelayErrorCode::OllamaBadResponse);
}

// 1,100,000 bytes of content pass the 1,048,576-byte bound: a whole piece fails at the line-feed
// check, smaller pieces fail once the unfinished rest passes it, and in both cases the line never
// reaches the JSON read, so no delta is seen.
TEST(ChatStreamParserTest, ALongLineFailsWhetherItCameWholeOrInPieces) {
  const std::string reply =
      "{\"message\":{\"content\":\"" + std::string(1'100'000, 'x') + "\"}}\n{\"done\":true}\n";
  for (const std::size_t piece : {reply.size(), std::size_t{8192}, std::size_t{1}}) {
    SCOPED_TRACE(piece);
    const auto run = run_stream(split_every(reply, piece));
    EXPECT_EQ(run.state, ChatStreamParser::State::Failed);
    EXPECT_EQ(run.outcome, std::unexpected(RelayErrorCode::OllamaBadResponse));
    EXPECT_TRUE(run.deltas.empty());
  }
  // A line exactly at the bound is taken, ended by its line feed in the same piece.
  const std::string content(kMaxChatLineBytes - 26, 'y');
  const std::string at_bound = "{\"message\":{\"content\":\"" + content + "\"}}";
  ASSERT_EQ(at_bound.size(), kMaxChatLineBytes);
  const auto whole = run_stream({at_bound + "\n{\"done\":true}"});
  EXPECT_EQ(whole.state, ChatStreamParser::State::Done);
  EXPECT_EQ(whole.output, content);
}

// Each 4000-byte line stays far under the line bound while the reply passes 2 MiB; this holds only
// because handled lines are erased from the buffer.
TEST(ChatStreamParserTest, BoundIsPerLineNotPerReply) {
  ChatStreamParser parser;
  // Long content in short lines: the reply passes the line bound many times over.
  const std::string line = "{\"message\":{\"content\":\"" + std::string(4000, 'x') + "\"}}\n";
  std::size_t fed = 0;
  std::size_t lines = 0;
  while (fed <= 2 * kMaxChatLineBytes) {
    ASSERT_EQ(parser.feed(line), ChatStreamParser::State::Reading);
    fed += line.size();
    ++lines;
  }
  // The final line without a line feed stays buffered, Reading, until finish reads it.
  EXPECT_EQ(parser.feed("{\"done\":true}"), ChatStreamParser::State::Reading);
  EXPECT_EQ(parser.finish(), ChatStreamParser::State::Done);
  EXPECT_EQ(parser.output().size(), lines * 4000);
}

// Only the first line is reported; the refused "d" line, though it also says done, yields TooLong
// and no delta.
TEST(ChatLineTest, ContentPastTheOutputBoundIsRefusedWhole) {
  // An output 3 bytes short of the bound takes 3 bytes more, then nothing:
  // the line that would pass it is neither appended nor reported.
  std::string output(kMaxChatOutputBytes - 3, 'x');
  std::size_t deltas = 0;
  const DeltaCallback count = [&](std::string_view, std::string_view) { ++deltas; };
  EXPECT_EQ(parse_chat_line(R"({"message":{"content":"abc"}})", output, count).status,
            ChatLineStatus::Continue);
  EXPECT_EQ(output.size(), kMaxChatOutputBytes);
  EXPECT_EQ(parse_chat_line(R"({"message":{"content":"d"},"done":true})", output, count).status,
            ChatLineStatus::TooLong);
  EXPECT_EQ(output.size(), kMaxChatOutputBytes);
  EXPECT_EQ(deltas, 1u);
}

// What a model server sends forever: lines that say nothing and never end.
const std::string kEmptyLine = "{\"message\":{\"content\":\"\"},\"done\":false}\n";

// read_ is checked before anything is scanned, so the stream is taken up to exactly
// kMaxChatStreamBytes and the single byte after it fails without being read. The spaces form one
// unfinished line far under the line bound.
TEST(ChatStreamParserTest, AStreamIsReadUpToTenMebibytesWhateverItHolds) {
  // Lines without content, up to the bound exactly, then one byte more.
  ChatStreamParser parser;
  std::size_t fed = 0;
  while (fed + kEmptyLine.size() <= kMaxChatStreamBytes) {
    ASSERT_EQ(parser.feed(kEmptyLine), ChatStreamParser::State::Reading) << fed;
    fed += kEmptyLine.size();
  }
  const std::string rest(kMaxChatStreamBytes - fed, ' ');
  ASSERT_EQ(parser.feed(rest), ChatStreamParser::State::Reading);
  EXPECT_EQ(parser.feed("\n"), ChatStreamParser::State::Failed);
  EXPECT_EQ(parser.error(), RelayErrorCode::OllamaBadResponse);
  EXPECT_TRUE(parser.output().empty());
}

// Each line adds its JSON and line feed on top of its content, so the bytes read reach their bound
// while the output is still below its own.
TEST(ChatStreamParserTest, TheStreamBoundCountsLinesWithContentToo) {
  // 4000 bytes of content a line: the output stays far below its own bound.
  const std::string line = "{\"message\":{\"content\":\"" + std::string(4000, 'x') + "\"}}\n";
  ChatStreamParser parser;
  std::size_t fed = 0;
  while (parser.feed(line) == ChatStreamParser::State::Reading) fed += line.size();
  EXPECT_EQ(parser.error(), RelayErrorCode::OllamaBadResponse);
  EXPECT_LE(fed, kMaxChatStreamBytes);
  EXPECT_GT(fed + line.size(), kMaxChatStreamBytes);
  EXPECT_LT(parser.output().size(), kMaxChatOutputBytes);
}

// A non-finite prompt count gives 0 without failing the final line, and the eval count beside it
// is still read.
TEST(ChatStreamParserTest, AFinalLineWithACountBeyondADoubleCompletes) {
  // 1e400 reads as infinite: a count that is not finite is 0.
  const auto run = run_stream({kEmptyLine + "{\"message\":{\"content\":\"ok\"}}\n" +
                               R"({"done":true,"prompt_eval_count":1e400,"eval_count":7})"});
  EXPECT_EQ(run.state, ChatStreamParser::State::Done);
  EXPECT_EQ(run.outcome, (CompleteOutcome{"ok", std::nullopt, 0, 7}));
}

TEST(ChatReplyTest, NonStreamedReplies) {
  // An empty content is a valid reply, and "done" is not required.
  EXPECT_EQ(parse_chat_reply(R"({"message":{"content":""},"done":true})"),
            (CompleteOutcome{"", std::nullopt, 0, 0}));
  EXPECT_EQ(
      parse_chat_reply(R"({"message":{"role":"assistant","content":"hi"},"done_reason":"length",)"
                       R"("prompt_eval_count":2,"eval_count":1,"error":"ignored"})"),
      (CompleteOutcome{"hi", "length", 2, 1}));
  // Each of these fails: an empty body, an array, "message" with no content, a string "message", a
  // null content, or a reply using "response" instead of "message".
  for (const char* body : {"", "[]", R"({"message":{}})", R"({"message":"hi"})",
                           R"({"message":{"content":null}})", R"({"response":"hi"})"}) {
    EXPECT_EQ(parse_chat_reply(body), std::unexpected(RelayErrorCode::OllamaBadResponse)) << body;
  }
}

}  // namespace
}  // namespace j4::relay
