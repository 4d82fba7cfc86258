/*
 * Serves three Ollama routes from a loopback test server and decides each reply under one mutex. A
 * reply queued for the path is taken first; otherwise the default answer is built from the
 * recorded request. The defaults list the configured models, echo the last user message as a chat
 * reply (streamed unless the body says "stream": false), or derive an embedding from the prompt.
 * The static builders produce the same wire format, so scripted replies can match the defaults.
 * The server itself records requests, which requests and bodies read back.
 */
#include "testing/ollama_fake.hpp"

namespace j4::testing {
namespace {

using core::json::Json;
using core::json::OrderedJson;

// These fields of the closing line follow the message; done_reason is left out when it holds no
// value.
void add_final(OrderedJson& line, const FakeChatFinal& final) {
  line["done"] = true;
  if (final.done_reason) line["done_reason"] = *final.done_reason;
  line["prompt_eval_count"] = final.prompt_eval_count;
  line["eval_count"] = final.eval_count;
}

// The last user message of a chat body; empty when there is none.
std::string last_user_content(const Json& body) {
  // The last user message wins: for user "a", assistant "b", user "c" the result is "c". A user
  // message without string content resets the result to "".
  std::string content;
  if (const Json* messages = core::json::get_array(body, "messages")) {
    for (const auto& message : *messages) {
      if (core::json::get_string(message, "role") == "user") {
        content = core::json::get_string(message, "content").value_or("");
      }
    }
  }
  return content;
}

// The echo split into words, each keeping the blank before it.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    // Searching from start + 1 keeps the blank at start with the word that follows. "echo: hi
    // there" gives "echo:", " hi", " there", and two blanks in a row give a piece of a single
    // blank.
    auto next = text.find(' ', start + 1);
    if (next == std::string::npos) next = text.size();
    out.push_back(text.substr(start, next - start));
    start = next;
  }
  return out;
}

}  // namespace

OllamaFake::OllamaFake() : server_(std::make_unique<TestHttpServer>()) {
  server_->on("GET", std::string(kTagsPath),
              [this](const RecordedRequest& r) { return answer(kTagsPath, r); });
  server_->on("POST", std::string(kChatPath),
              [this](const RecordedRequest& r) { return answer(kChatPath, r); });
  server_->on("POST", std::string(kEmbeddingsPath),
              [this](const RecordedRequest& r) { return answer(kEmbeddingsPath, r); });
}

// Stopping the server first means no handler can still reach the queues or the models while they
// are destroyed.
OllamaFake::~OllamaFake() { server_.reset(); }

std::string OllamaFake::base_url() const { return server_->base_url(); }

void OllamaFake::set_models(std::vector<FakeModel> models) {
  std::lock_guard lock(mutex_);
  models_ = std::move(models);
}

void OllamaFake::push_reply(std::string_view path, Reply reply) {
  std::lock_guard lock(mutex_);
  queued_[std::string(path)].push_back(std::move(reply));
}

std::string OllamaFake::chat_ndjson(const std::vector<std::string>& deltas,
                                    const FakeChatFinal& final) {
  std::string body;
  for (const auto& delta : deltas) {
    OrderedJson line = {{"model", "fake"},
                        {"message", {{"role", "assistant"}, {"content", delta}}},
                        {"done", false}};
    body += core::json::dump(line) + "\n";
  }
  // The final line carries empty content, so concatenating every line's content gives exactly the
  // deltas.
  OrderedJson last = {{"model", "fake"}, {"message", {{"role", "assistant"}, {"content", ""}}}};
  add_final(last, final);
  body += core::json::dump(last) + "\n";
  return body;
}

Reply OllamaFake::chat_stream(std::string body, const std::vector<std::size_t>& cuts,
                              core::Millis pause) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // A cut that is not beyond the previous one, or lies at or past the end, is dropped. For cuts
  // {3, 30, 31, 5000}, the pieces are bytes [0,3), [3,30), [30,31) and the rest. Cuts are byte
  // offsets and may split a multibyte character.
  for (const std::size_t cut : cuts) {
    if (cut <= start || cut >= body.size()) continue;
    pieces.push_back(body.substr(start, cut - start));
    start = cut;
  }
  pieces.push_back(body.substr(start));
  Reply reply = Reply::stream(std::move(pieces), pause);
  reply.content_type = "application/x-ndjson";
  return reply;
}

Reply OllamaFake::chat_plain(std::string_view content, const FakeChatFinal& final) {
  OrderedJson body = {{"model", "fake"},
                      {"message", {{"role", "assistant"}, {"content", content}}}};
  add_final(body, final);
  return Reply::json(core::json::dump(body));
}

Reply OllamaFake::embedding(const std::vector<double>& values) {
  OrderedJson body = {{"embedding", values}};
  return Reply::json(core::json::dump(body));
}

std::string OllamaFake::echo_of(std::string_view prompt) { return "echo: " + std::string(prompt); }

std::vector<double> OllamaFake::embedding_of(std::string_view prompt) {
  double spaces = 0;
  // For "a b" this gives 3 bytes and 1 space, so the embedding is {3, 1, 1}.
  for (const char c : prompt) spaces += c == ' ' ? 1 : 0;
  return {static_cast<double>(prompt.size()), spaces, 1.0};
}

std::vector<RecordedRequest> OllamaFake::requests(std::string_view path) const {
  return server_->requests_to(path);
}

std::vector<Json> OllamaFake::bodies(std::string_view path) const {
  std::vector<Json> out;
  for (const auto& request : requests(path)) out.push_back(request.json_body());
  return out;
}

Reply OllamaFake::answer(std::string_view path, const RecordedRequest& request) {
  // The lock also covers default_reply, so set_models cannot change the list while a tags reply is
  // being built.
  std::lock_guard lock(mutex_);
  if (const auto it = queued_.find(path); it != queued_.end() && !it->second.empty()) {
    Reply reply = std::move(it->second.front());
    it->second.pop_front();
    return reply;
  }
  return default_reply(path, request);
}

Reply OllamaFake::default_reply(std::string_view path, const RecordedRequest& request) const {
  if (path == kTagsPath) {
    OrderedJson models = OrderedJson::array();
    for (const auto& model : models_) {
      OrderedJson entry = {{"name", model.name}, {"model", model.name}};
      if (model.size) entry["size"] = *model.size;
      models.push_back(std::move(entry));
    }
    OrderedJson body = {{"models", std::move(models)}};
    return Reply::json(core::json::dump(body));
  }
  const Json body = request.json_body();
  if (path == kEmbeddingsPath) {
    const auto prompt = core::json::get_string(body, "prompt");
    // Only embeddings require a prompt and only chat requires a model, so an embeddings body
    // without "model" is still answered.
    if (!prompt) return Reply::json(R"({"error":"prompt is required"})", 400);
    return embedding(embedding_of(*prompt));
  }
  const auto model = core::json::get_string(body, "model");
  if (!model) return Reply::json(R"({"error":"model is required"})", 400);
  const std::string echo = echo_of(last_user_content(body));
  // prompt_eval_count is fixed at 1 and eval_count is the number of echo words, e.g. 3 for "echo:
  // hi there".
  const FakeChatFinal final{"stop", 1, words_of(echo).size()};
  // A body without a "stream" member is streamed. With no cuts given, the stream is a single piece
  // with no pause.
  if (core::json::get_bool(body, "stream").value_or(true)) {
    return chat_stream(chat_ndjson(words_of(echo), final));
  }
  return chat_plain(echo, final);
}

}  // namespace j4::testing
