/*
 * Drives the Ollama fake through the project's HTTP client on loopback. The tests cover the
 * defaults for tags, chat and embeddings, a scripted stream cut into pieces, and how requests are
 * recorded. Reply bodies are compared byte for byte with the output of the fake's own builders.
 */
#include "testing/ollama_fake.hpp"

#include <gtest/gtest.h>

#include "core/http/http_client.hpp"
#include "testing/scoped_env.hpp"

namespace j4::testing {
namespace {

using core::http::Client;
using core::http::Request;

class OllamaFakeTest : public ::testing::Test {
 protected:
  ScopedEnv env = ScopedEnv::without_proxies();
  OllamaFake ollama;
  Client client{{.use_env_proxy = false}};

  // An empty body is not sent at all, so GET requests carry none.
  core::http::Response call(std::string method, std::string_view path, std::string body = {}) {
    Request request;
    request.method = std::move(method);
    request.url = ollama.base_url() + std::string(path);
    if (!body.empty()) request.body = std::move(body);
    auto reply = client.send(request);
    EXPECT_TRUE(reply.has_value());
    return reply ? *reply : core::http::Response{};
  }
};

TEST_F(OllamaFakeTest, ListsItsModels) {
  // An empty model list still dumps as an empty array, and a model with no size gets no "size"
  // member.
  EXPECT_EQ(call("GET", OllamaFake::kTagsPath).body, R"({"models":[]})");
  ollama.set_models({{"llama3", 42}, {"tiny", std::nullopt}});
  EXPECT_EQ(call("GET", OllamaFake::kTagsPath).body,
            R"({"models":[{"name":"llama3","model":"llama3","size":42},)"
            R"({"name":"tiny","model":"tiny"}]})");
}

TEST_F(OllamaFakeTest, DefaultChatEchoesThePrompt) {
  const auto plain = call("POST", OllamaFake::kChatPath,
                          R"({"model":"m","messages":[{"role":"user","content":"hi there"}],)"
                          R"("stream":false})");
  EXPECT_EQ(plain.body,
            R"({"model":"fake","message":{"role":"assistant","content":"echo: hi there"},)"
            R"("done":true,"done_reason":"stop","prompt_eval_count":1,"eval_count":3})");
  const auto streamed = call("POST", OllamaFake::kChatPath,
                             R"({"model":"m","messages":[{"role":"user","content":"hi"}]})");
  // "hi" echoes as "echo: hi", which splits into two words, so the streamed reply is those two
  // deltas with eval_count 2.
  EXPECT_EQ(streamed.body, OllamaFake::chat_ndjson({"echo:", " hi"}, {"stop", 1, 2}));
  // A chat body without "model" gets 400 from the default answer.
  EXPECT_EQ(call("POST", OllamaFake::kChatPath, "{}").status, 400);
}

TEST_F(OllamaFakeTest, ScriptedStreamKeepsItsBytes) {
  const std::string body = OllamaFake::chat_ndjson({"a\u00e9", "b"});
  // The queued reply answers even "{}", which the default would reject for lacking a model. The
  // cut at 5000 lies past the end and is ignored. The reassembled body must match byte for byte,
  // including the two-byte é.
  ollama.push_reply(OllamaFake::kChatPath, OllamaFake::chat_stream(body, {3, 30, 31, 5000}));
  EXPECT_EQ(call("POST", OllamaFake::kChatPath, "{}").body, body);
  EXPECT_EQ(body.substr(0, body.find('\n')),
            R"({"model":"fake","message":{"role":"assistant","content":"aé"},"done":false})");
}

TEST_F(OllamaFakeTest, Embeddings) {
  EXPECT_EQ(call("POST", OllamaFake::kEmbeddingsPath, R"({"model":"e","prompt":"a b"})").body,
            R"({"embedding":[3.0,1.0,1.0]})");
  ollama.push_reply(OllamaFake::kEmbeddingsPath, OllamaFake::embedding({0.5}));
  EXPECT_EQ(call("POST", OllamaFake::kEmbeddingsPath, R"({"prompt":"x"})").body,
            R"({"embedding":[0.5]})");
  EXPECT_EQ(call("POST", OllamaFake::kEmbeddingsPath, "{}").status, 400);
  // The call answered 400 is recorded too, so three bodies come back.
  EXPECT_EQ(ollama.bodies(OllamaFake::kEmbeddingsPath).size(), 3u);
}

}  // namespace
}  // namespace j4::testing
