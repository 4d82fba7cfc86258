#pragma once
// A fake of Ollama's HTTP API on a loopback TestHttpServer: "/api/tags",
// "/api/chat" (plain, or streamed as newline-delimited JSON cut into chosen
// pieces) and "/api/embeddings". Replies are scripted per endpoint; without a
// script the fake lists its models, echoes the prompt and derives an embedding
// from the text. Every request is recorded.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.hpp"
#include "testing/test_http_server.hpp"

namespace j4::testing {

struct FakeModel {
  std::string name;
  std::optional<std::uint64_t> size{};
};

// The values of a chat's final line.
struct FakeChatFinal {
  std::optional<std::string> done_reason = "stop";
  std::uint64_t prompt_eval_count = 0;
  std::uint64_t eval_count = 0;
};

class OllamaFake {
 public:
  static constexpr std::string_view kTagsPath = "/api/tags";
  static constexpr std::string_view kChatPath = "/api/chat";
  static constexpr std::string_view kEmbeddingsPath = "/api/embeddings";

  OllamaFake();
  ~OllamaFake();
  OllamaFake(const OllamaFake&) = delete;
  OllamaFake& operator=(const OllamaFake&) = delete;

  std::string base_url() const;
  TestHttpServer& server() { return *server_; }

  // What "/api/tags" lists when no reply is queued (default: none).
  void set_models(std::vector<FakeModel> models);

  // The next reply of a path (first in, first out), before the default.
  void push_reply(std::string_view path, Reply reply);

  // One NDJSON line per delta, then the final line, each ending in "\n".
  static std::string chat_ndjson(const std::vector<std::string>& deltas,
                                 const FakeChatFinal& final = {});
  // A streamed chat reply: `body` written in pieces cut at the byte offsets
  // `cuts` (ascending), each piece on its own, `pause` apart.
  static Reply chat_stream(std::string body, const std::vector<std::size_t>& cuts = {},
                           core::Millis pause = core::Millis(0));
  // The reply of a chat that is not streamed.
  static Reply chat_plain(std::string_view content, const FakeChatFinal& final = {});
  // {"embedding": values}.
  static Reply embedding(const std::vector<double>& values);

  // The default chat's text for a prompt: "echo: " and the prompt.
  static std::string echo_of(std::string_view prompt);
  // The default embedding of a prompt: its byte length, its count of spaces, 1.0.
  static std::vector<double> embedding_of(std::string_view prompt);

  std::vector<RecordedRequest> requests(std::string_view path) const;
  std::vector<core::json::Json> bodies(std::string_view path) const;

 private:
  Reply answer(std::string_view path, const RecordedRequest& request);
  Reply default_reply(std::string_view path, const RecordedRequest& request) const;

  mutable std::mutex mutex_;
  std::vector<FakeModel> models_;
  std::map<std::string, std::deque<Reply>, std::less<>> queued_;
  std::unique_ptr<TestHttpServer> server_;  // last: stops before the state above goes
};

}  // namespace j4::testing
