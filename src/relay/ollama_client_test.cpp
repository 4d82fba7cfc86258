/*
 * Tests of the Ollama client against a ScriptedTransport, which answers from replies queued with
 * push or from a handler set with set_handler, and records each call's request, whether it was
 * streamed and how many pieces it delivered. Each test queues or scripts replies, runs a listing,
 * a chat or an embedding job, then checks the outcome or error and the recorded requests: URL,
 * method, JSON body, time-outs and cancel flag. The parsers of tag and embedding replies are also
 * tested on their own, without a transport.
 */
#include "relay/ollama_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/scripted_transport.hpp"

namespace j4::relay {
namespace {

using j4::testing::ScriptedReply;
using j4::testing::ScriptedTransport;

using namespace std::chrono_literals;

class OllamaClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  // The spaces around the address and its trailing slash are deliberate: the requests checked
  // below expect the spaces trimmed and the path joined with a single slash.
  OllamaClient client{" http://127.0.0.1:11434/ ", transport};
  core::StopSignal stop;
  CompleteRequest chat_job{"llama3", "hi", std::nullopt, std::nullopt, std::nullopt, true};
};

TEST_F(OllamaClientTest, ListsModelsWithGetOnTheOllamaAgent) {
  // The list mixes good and bad entries: a blank name, a non-string name and a non-object entry
  // are dropped; " spaced " is kept as it is; a negative or string size becomes no size; and 1.5
  // is cut to 1.
  transport->push(ScriptedReply::ok(
      R"({"models":[{"name":"llama3:8b","size":4661224676},{"name":" spaced ","size":-1},)"
      R"({"name":"   "},{"name":5},"x",{"name":"s","size":"12"},{"name":"f","size":1.5}]})"));
  const auto models = list_ollama_models(client);
  ASSERT_TRUE(models.has_value());
  EXPECT_EQ(*models, (std::vector<InstalledModel>{{"llama3:8b", ModelStatus::Ready, 4661224676ull},
                                                  {" spaced ", ModelStatus::Ready, std::nullopt},
                                                  {"s", ModelStatus::Ready, std::nullopt},
                                                  {"f", ModelStatus::Ready, 1}}));
  const auto call = transport->calls().at(0);
  EXPECT_EQ(call.request.method, Method::Get);
  EXPECT_EQ(call.request.agent, Agent::Ollama);
  EXPECT_EQ(call.request.url, "http://127.0.0.1:11434/api/tags");
  EXPECT_EQ(call.request.body, "");
  // Fields in order: the overall limit, the silence limit (none for a listing) and the connect
  // limit.
  EXPECT_EQ(call.request.timeouts,
            (RequestTimeouts{core::Millis(5s), std::nullopt, core::Millis(5s)}));
}

// A reply of another shape, even a top-level array or a null "models", is an empty list; only text
// that is not JSON is an error.
TEST(ParseTagsReplyTest, ShapesThatGiveNoModels) {
  for (const char* body :
       {"{}", R"({"models":{}})", R"({"models":null})", "[]", R"({"models":[]})"}) {
    const auto models = parse_tags_reply(body);
    ASSERT_TRUE(models.has_value()) << body;
    EXPECT_TRUE(models->empty()) << body;
  }
  EXPECT_EQ(parse_tags_reply("not json").error().code, RelayErrorCode::OllamaBadResponse);
}

// The cap counts kept models, not entries read: the two over-long names are skipped, so the 200
// are the emoji name plus m0 to m198, not m196.
TEST(ParseTagsReplyTest, KeepsTheFirst200AndChecksNameLength) {
  std::string body = R"({"models":[)";
  // A name of 200 UTF-16 units made of characters outside the BMP (2 units each) passes;
  // one unit more does not.
  std::string astral;
  // Each emoji is 4 bytes in UTF-8 but 2 UTF-16 units, so 100 of them give exactly 200 units while
  // the byte count is 400.
  for (int i = 0; i < 100; ++i) astral += "\U0001F600";
  body += fmt::format(R"({{"name":"{}"}},{{"name":"{}x"}},{{"name":"{}"}})", astral, astral,
                      std::string(201, 'n'));
  for (int i = 0; i < 250; ++i) body += fmt::format(R"(,{{"name":"m{}"}})", i);
  body += "]}";
  const auto models = parse_tags_reply(body);
  ASSERT_TRUE(models.has_value());
  ASSERT_EQ(models->size(), kMaxListedModels);
  EXPECT_EQ(models->front().name, astral);
  EXPECT_EQ((*models)[1].name, "m0");
  EXPECT_EQ(models->back().name, "m198");
}

struct StatusCase {
  std::uint16_t status;
  OllamaError expected;
};

// Any non-2xx status keeps its number in the error, including a redirect (302) and a status below
// 200 (199); only 404 is ModelNotFound.
TEST_F(OllamaClientTest, RequestMapsStatusesAndTransportFailures) {
  const StatusCase statuses[] = {{404, {RelayErrorCode::ModelNotFound, 404}},
                                 {500, {RelayErrorCode::OllamaError, 500}},
                                 {302, {RelayErrorCode::OllamaError, 302}},
                                 {199, {RelayErrorCode::OllamaError, 199}}};
  for (const auto& c : statuses) {
    transport->push(ScriptedReply::ok("{}", c.status));
    EXPECT_EQ(ollama_request(client, Method::Get, "/api/tags", {}, {}).error(), c.expected);
  }
  const std::pair<TransportClass, RelayErrorCode> classes[] = {
      {TransportClass::Unreachable, RelayErrorCode::OllamaUnreachable},
      {TransportClass::Timeout, RelayErrorCode::OllamaTimeout},
      {TransportClass::Protocol, RelayErrorCode::OllamaBadResponse}};
  // A transport failure carries no status, since no reply was read.
  for (const auto& [kind, code] : classes) {
    transport->push(ScriptedReply::fail(kind));
    EXPECT_EQ(ollama_request(client, Method::Get, "/api/tags", {}, {}).error(),
              (OllamaError{code, std::nullopt}));
  }
  // A 2xx body one byte longer than kMaxResponseBytes fails the listing as a bad response with no
  // status.
  transport->push(ScriptedReply::ok(std::string(kMaxResponseBytes + 1, ' ')));
  EXPECT_EQ(list_ollama_models(client).error(),
            (OllamaError{RelayErrorCode::OllamaBadResponse, std::nullopt}));
}

TEST_F(OllamaClientTest, ChatNotStreamed) {
  transport->push(ScriptedReply::ok(
      R"({"message":{"content":"hello"},"done":true,"prompt_eval_count":3,"eval_count":2})"));
  const auto outcome = ollama_chat(client, chat_job, stop);  // the job's stream flag is not used
  ASSERT_TRUE(outcome.has_value());
  // The reply's content, no stop reason, then prompt_eval_count 3 and eval_count 2.
  EXPECT_EQ(*outcome, (CompleteOutcome{"hello", std::nullopt, 3, 2}));
  const auto call = transport->calls().at(0);
  EXPECT_FALSE(call.streamed);
  EXPECT_EQ(call.request.method, Method::Post);
  EXPECT_EQ(call.request.url, "http://127.0.0.1:11434/api/chat");
  // Even with no sampling options given, the body carries an empty "options" object.
  EXPECT_EQ(
      call.request.body,
      R"({"model":"llama3","messages":[{"role":"user","content":"hi"}],"stream":false,"options":{}})");
  EXPECT_EQ(call.request.timeouts,
            (RequestTimeouts{core::Millis(600s), std::nullopt, core::Millis(5s)}));

  // A reply with no message content is a bad response, even when it says it is done.
  transport->push(ScriptedReply::ok(R"({"done":true})"));
  EXPECT_EQ(ollama_chat(client, chat_job, stop).error().code, RelayErrorCode::OllamaBadResponse);
  transport->push(ScriptedReply::ok("", 404));
  EXPECT_EQ(ollama_chat(client, chat_job, stop).error(),
            (OllamaError{RelayErrorCode::ModelNotFound, 404}));
}

TEST_F(OllamaClientTest, StreamedChatCollectsTheOutput) {
  // The second line is split across two pieces and the last line has no newline, so the client
  // must buffer until a newline or the end of the body.
  transport->push(ScriptedReply::pieces(
      {"{\"message\":{\"content\":\"He\"}}\n{\"mess", "age\":{\"content\":\"y\"}}\n",
       "{\"done\":true,\"done_reason\":\"stop\",\"eval_count\":2}"}));
  std::vector<std::string> outputs;
  const auto outcome = ollama_chat_streamed(client, chat_job, stop,
                                            [&](auto, auto all) { outputs.emplace_back(all); });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, (CompleteOutcome{"Hey", "stop", 0, 2}));
  // The callback gets the whole output so far each time, not just the new piece.
  EXPECT_EQ(outputs, (std::vector<std::string>{"He", "Hey"}));
  const auto call = transport->calls().at(0);
  EXPECT_TRUE(call.streamed);
  EXPECT_EQ(call.request.cancel, &stop);
  EXPECT_EQ(
      call.request.body,
      R"({"model":"llama3","messages":[{"role":"user","content":"hi"}],"stream":true,"options":{}})");
  // The body limit of a stream is the longest silence; the global limit bounds the whole.
  EXPECT_EQ(call.request.timeouts,
            (RequestTimeouts{core::Millis(600s), core::Millis(120s), core::Millis(5s)}));
}

TEST_F(OllamaClientTest, StreamedChatStopsReadingAtDone) {
  // The first line is already the final one, so the later pieces, including the text that is not
  // JSON, are never read.
  transport->push(
      ScriptedReply::pieces({"{\"done\":true}\n", "{\"message\":{\"content\":\"x\"}}\n", "more"}));
  const auto outcome = ollama_chat_streamed(client, chat_job, stop, {});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->output, "");
  // Only the done line's piece was taken from the transport.
  EXPECT_EQ(transport->calls().at(0).chunks_delivered, 1u);
}

struct StreamFailureCase {
  const char* name;
  // Made when the case runs (see RelayCallFailureTest).
  ScriptedReply (*reply)();
  OllamaError expected;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const StreamFailureCase& c, std::ostream* os) { *os << c.name; }

class StreamedChatFailureTest : public ::testing::TestWithParam<StreamFailureCase> {};

// Each case builds its own transport, client and job, so no queued reply carries over from another
// case.
TEST_P(StreamedChatFailureTest, Fails) {
  auto transport = std::make_shared<ScriptedTransport>();
  transport->push(GetParam().reply());
  OllamaClient client("http://localhost:11434", transport);
  core::StopSignal stop;
  CompleteRequest job{"m", "p", std::nullopt, std::nullopt, std::nullopt, true};
  const auto outcome = ollama_chat_streamed(client, job, stop, {});
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), GetParam().expected);
}

// One content line arrives, then the connection breaks; the transport class wins over the missing
// final line, so the error is OllamaUnreachable rather than OllamaBadResponse.
ScriptedReply broken_stream() {
  auto reply = ScriptedReply::pieces({"{\"message\":{\"content\":\"a\"}}\n"});
  reply.failure_after_body = ClassifiedError{"reset", TransportClass::Unreachable};
  return reply;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamedChatFailureTest,
    ::testing::Values(
        StreamFailureCase{"error_line",
                          [] {
                            // An error line after some content fails the whole chat without a
                            // status, since the reply was 2xx; the text already read is dropped.
                            return ScriptedReply::pieces({"{\"message\":{\"content\":\"a\"}}\n",
                                                          "{\"error\":\"out of memory\"}\n"});
                          },
                          {RelayErrorCode::OllamaError, std::nullopt}},
        StreamFailureCase{
            "no_done",
            [] { return ScriptedReply::pieces({"{\"message\":{\"content\":\"text\"}}\n"}); },
            {RelayErrorCode::OllamaBadResponse, std::nullopt}},
        StreamFailureCase{"oversized_line",
                          [] {
                            // The line reaches kMaxChatLineBytes in one piece and passes it with
                            // the next, before any newline, so the limit is counted across pieces
                            // and the valid done line after it does not save the chat.
                            return ScriptedReply::pieces(
                                {std::string(kMaxChatLineBytes, 'a'), "a", "\n{\"done\":true}\n"});
                          },
                          {RelayErrorCode::OllamaBadResponse, std::nullopt}},
        StreamFailureCase{"not_found",
                          [] { return ScriptedReply::ok("{\"done\":true}", 404); },
                          {RelayErrorCode::ModelNotFound, 404}},
        StreamFailureCase{"server_error",
                          [] { return ScriptedReply::ok("{\"done\":true}", 500); },
                          {RelayErrorCode::OllamaError, 500}},
        StreamFailureCase{"refused",
                          [] { return ScriptedReply::fail(TransportClass::Unreachable); },
                          {RelayErrorCode::OllamaUnreachable, std::nullopt}},
        StreamFailureCase{"silent_too_long",
                          [] { return ScriptedReply::fail(TransportClass::Timeout); },
                          {RelayErrorCode::OllamaTimeout, std::nullopt}},
        StreamFailureCase{"broken",
                          [] { return broken_stream(); },
                          {RelayErrorCode::OllamaUnreachable, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// The callback raises the stop after the first piece, and the stop is checked before the next
// read, so the chat ends with BridgeError rather than returning "a".
TEST_F(OllamaClientTest, StopDuringAStreamEndsItBeforeTheNextRead) {
  transport->push(
      ScriptedReply::pieces({"{\"message\":{\"content\":\"a\"}}\n",
                             "{\"message\":{\"content\":\"b\"}}\n", "{\"done\":true}"}));
  const auto outcome =
      ollama_chat_streamed(client, chat_job, stop, [&](auto, auto) { stop.request_stop(); });
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), (OllamaError{RelayErrorCode::BridgeError, std::nullopt}));
  EXPECT_EQ(transport->calls().at(0).chunks_delivered, 2u);  // the second piece was not read
}

// A stop already raised ends the chat before any request is made.
TEST_F(OllamaClientTest, StopBeforeAStreamMakesNoCall) {
  stop.request_stop();
  EXPECT_EQ(ollama_chat_streamed(client, chat_job, stop, {}).error().code,
            RelayErrorCode::BridgeError);
  EXPECT_TRUE(transport->calls().empty());
}

// The transport reports Unreachable, but the stop was raised during the call, so the client
// reports BridgeError and not OllamaUnreachable.
TEST_F(OllamaClientTest, CancelledTransferAfterAStopIsBridgeError) {
  // The transport gives up because the cancel flag was raised while it waited.
  transport->set_handler([&](const HttpRequest&) {
    stop.request_stop();
    return ScriptedReply::fail(TransportClass::Unreachable, "cancelled");
  });
  EXPECT_EQ(ollama_chat_streamed(client, chat_job, stop, {}).error().code,
            RelayErrorCode::BridgeError);
}

// An empty vector is a valid answer and is kept in its input's place.
TEST_F(OllamaClientTest, EmbeddingsOneCallPerInput) {
  transport->push(ScriptedReply::ok(R"({"embedding":[1,2.5,-3]})"));
  transport->push(ScriptedReply::ok(R"({"embedding":[]})"));
  const auto outcome = ollama_embeddings(client, EmbedRequest{"nomic", {"a", "b\"c"}}, stop);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->embeddings, (std::vector<std::vector<double>>{{1.0, 2.5, -3.0}, {}}));
  const auto calls = transport->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].request.url, "http://127.0.0.1:11434/api/embeddings");
  EXPECT_EQ(calls[0].request.body, R"({"model":"nomic","prompt":"a"})");
  // The prompt is written as a JSON string, so its quote is escaped.
  EXPECT_EQ(calls[1].request.body, R"({"model":"nomic","prompt":"b\"c"})");
  EXPECT_EQ(calls[1].request.timeouts,
            (RequestTimeouts{core::Millis(600s), std::nullopt, core::Millis(5s)}));
}

// A null element, a string in place of the array, a missing key, text that is not JSON and a
// string element all fail the job the same way.
TEST_F(OllamaClientTest, EmbeddingsFailures) {
  for (const char* body : {R"({"embedding":[1,null]})", R"({"embedding":"1"})", "{}", "nope",
                           R"({"embedding":[1,"2"]})"}) {
    transport->push(ScriptedReply::ok(body));
    EXPECT_EQ(ollama_embeddings(client, EmbedRequest{"m", {"a"}}, stop).error(),
              (OllamaError{RelayErrorCode::OllamaBadResponse, std::nullopt}))
        << body;
  }
  // The first input succeeds and the second gets 404, so the job fails as ModelNotFound, the first
  // vector is dropped and the third input is never sent; with the five calls above that gives
  // seven.
  transport->push(ScriptedReply::ok(R"({"embedding":[1]})"));
  transport->push(ScriptedReply::ok("", 404));
  EXPECT_EQ(ollama_embeddings(client, EmbedRequest{"m", {"a", "b", "c"}}, stop).error(),
            (OllamaError{RelayErrorCode::ModelNotFound, 404}));
  EXPECT_EQ(transport->calls().size(), 7u);  // the third input was never sent
}

TEST_F(OllamaClientTest, EmbeddingsStopBetweenInputsAndEmptyInput) {
  // The stop is raised during the first call, which still answers well; it is seen before the
  // second input, so only one call is made and the job fails with BridgeError.
  transport->set_handler([&](const HttpRequest&) {
    stop.request_stop();
    return ScriptedReply::ok(R"({"embedding":[0.5]})");
  });
  EXPECT_EQ(ollama_embeddings(client, EmbedRequest{"m", {"a", "b"}}, stop).error(),
            (OllamaError{RelayErrorCode::BridgeError, std::nullopt}));
  EXPECT_EQ(transport->calls().size(), 1u);

  core::StopSignal fresh;
  // No inputs means an empty outcome and no request at all.
  const auto none = ollama_embeddings(client, EmbedRequest{"m", {}}, fresh);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->embeddings.empty());
  EXPECT_EQ(transport->calls().size(), 1u);
}

TEST_F(OllamaClientTest, EveryCallOfAJobAndTheListingTakeTheStopAsTheirCancelFlag) {
  transport->set_handler([](const HttpRequest& request) {
    if (request.url.ends_with(kOllamaEmbeddingsPath))
      return ScriptedReply::ok(R"({"embedding":[1]})");
    if (request.url.ends_with(kOllamaTagsPath)) return ScriptedReply::ok(R"({"models":[]})");
    return ScriptedReply::ok(R"({"message":{"content":"x"},"done":true})");
  });
  // Four calls in all: the listing, the chat and one call for each of the two embedding inputs.
  ASSERT_TRUE(list_ollama_models(client, &stop));
  ASSERT_TRUE(ollama_chat(client, chat_job, stop));
  ASSERT_TRUE(ollama_embeddings(client, EmbedRequest{"m", {"a", "b"}}, stop));
  const auto calls = transport->calls();
  ASSERT_EQ(calls.size(), 4u);
  for (const auto& call : calls) EXPECT_EQ(call.request.cancel, &stop) << call.request.url;
  // The pairing's listing has no daemon to stop it.
  ASSERT_TRUE(list_ollama_models(client));
  EXPECT_EQ(transport->calls().back().request.cancel, nullptr);
}

TEST_F(OllamaClientTest, ACallTheStopCutsShortIsBridgeErrorNotAnOllamaFailure) {
  // The transport gives up because the cancel flag was raised while it waited.
  transport->set_handler([&](const HttpRequest&) {
    stop.request_stop();
    return ScriptedReply::fail(TransportClass::Unreachable, "cancelled");
  });
  const OllamaError cut{RelayErrorCode::BridgeError, std::nullopt};
  // Once the chat is cut, the stop stays raised, so the listing and the embedding job fail at once
  // without another call.
  EXPECT_EQ(ollama_chat(client, chat_job, stop).error(), cut);
  // Once stopped, nothing more is sent.
  EXPECT_EQ(list_ollama_models(client, &stop).error(), cut);
  EXPECT_EQ(ollama_embeddings(client, EmbedRequest{"m", {"a"}}, stop).error(), cut);
  EXPECT_EQ(transport->calls().size(), 1u);
}

TEST_F(OllamaClientTest, AJobsVectorsAreBoundedInAll) {
  // Each reply is well under the reply cap; together they pass the job's bound.
  const std::size_t per_reply = kMaxEmbeddingValues / 2 + 1;
  // Builds the vector as JSON text, "[0" followed by ",0" for each further value.
  std::string vector = R"({"embedding":[0)";
  for (std::size_t i = 1; i < per_reply; ++i) vector += ",0";
  vector += "]}";
  transport->set_handler([&](const HttpRequest&) { return ScriptedReply::ok(vector); });
  EXPECT_EQ(ollama_embeddings(client, EmbedRequest{"m", {"a", "b", "c"}}, stop).error(),
            (OllamaError{RelayErrorCode::OllamaBadResponse, std::nullopt}));
  EXPECT_EQ(transport->calls().size(), 2u);  // the second reply passed the bound

  // The bound is inclusive: three numbers pass a limit of 3 and fail a limit of 2.
  const auto one = parse_embedding_reply(R"({"embedding":[1,2,3]})", 3);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(parse_embedding_reply(R"({"embedding":[1,2,3]})", 2).error().code,
            RelayErrorCode::OllamaBadResponse);
}

// The address is read under the mutex; the spaces are trimmed and the trailing slash is kept, yet
// url_for still joins the path with one slash.
TEST(OllamaClientForJobTest, ReadsTheAddressInUse) {
  std::mutex mutex;
  std::string url = " http://127.0.0.1:9/ ";
  const auto client = ollama_client_for_job(mutex, url, std::make_shared<ScriptedTransport>());
  EXPECT_EQ(client.base_url(), "http://127.0.0.1:9/");
  EXPECT_EQ(client.url_for(kOllamaTagsPath), "http://127.0.0.1:9/api/tags");
}

}  // namespace
}  // namespace j4::relay
