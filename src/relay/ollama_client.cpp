#include "relay/ollama_client.hpp"

#include <cmath>

#include "core/log/log.hpp"
#include "core/util/json.hpp"
#include "core/util/text.hpp"
#include "relay/json_numbers.hpp"

namespace j4::relay {
namespace {

using namespace std::chrono_literals;
using core::json::Json;

constexpr std::string_view kLogTarget = "j4_workspace_relay::ollama";
constexpr std::size_t kMaxModelNameUnits = 200;

OllamaError bad_response() { return OllamaError{RelayErrorCode::OllamaBadResponse, std::nullopt}; }

OllamaError transport_failure(const ClassifiedError& error) {
  log::debug(kLogTarget, "ollama transport failure: {}", error.display());
  switch (error.kind) {
    case TransportClass::Unreachable:
      return {RelayErrorCode::OllamaUnreachable, std::nullopt};
    case TransportClass::Timeout:
      return {RelayErrorCode::OllamaTimeout, std::nullopt};
    case TransportClass::Protocol:
      break;
  }
  return bad_response();
}

OllamaError stopped() { return OllamaError{RelayErrorCode::BridgeError, std::nullopt}; }

OllamaError status_failure(std::uint16_t status) {
  return {status == 404 ? RelayErrorCode::ModelNotFound : RelayErrorCode::OllamaError, status};
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

HttpRequest ollama_http_request(const OllamaClient& client, Method method, std::string_view path,
                                std::string body, const RequestTimeouts& timeouts) {
  HttpRequest request;
  request.agent = Agent::Ollama;
  request.method = method;
  request.url = client.url_for(path);
  request.body = std::move(body);
  request.timeouts = timeouts;
  return request;
}

std::optional<InstalledModel> read_model(const Json& entry) {
  const auto name = core::json::get_string(entry, "name");
  if (!name || core::is_blank(*name) || core::utf16_length(*name) > kMaxModelNameUnits) {
    return std::nullopt;
  }
  InstalledModel model;
  model.name = *name;  // untrimmed, as Ollama names it
  if (const Json* size = core::json::member(entry, "size")) {
    if (const auto bytes = number_as_double(*size); bytes && std::isfinite(*bytes) && *bytes >= 0) {
      model.size_bytes = saturating_u64(*bytes);
    }
  }
  return model;
}

}  // namespace

RequestTimeouts ollama_tags_timeouts() {
  return {core::Millis(5s), std::nullopt, core::Millis(5s)};
}

RequestTimeouts ollama_chat_timeouts(bool stream) {
  // The body limit of a stream is the longest silence between pieces, not a
  // cap on its length: a stream that keeps producing runs to the global limit.
  return {core::Millis(600s), stream ? std::optional<core::Millis>(120s) : std::nullopt,
          core::Millis(5s)};
}

RequestTimeouts ollama_embedding_timeouts() {
  return {core::Millis(600s), std::nullopt, core::Millis(5s)};
}

OllamaClient ollama_client_for_job(std::mutex& status_mutex, const std::string& ollama_url,
                                   std::shared_ptr<const HttpTransport> transport) {
  std::string url;
  {
    std::lock_guard lock(status_mutex);
    url = ollama_url;
  }
  return OllamaClient(url, std::move(transport));
}

std::expected<HttpResponse, OllamaError> ollama_request(const OllamaClient& client, Method method,
                                                        std::string_view path, std::string body,
                                                        const RequestTimeouts& timeouts,
                                                        const core::StopSignal* stop) {
  if (stop != nullptr && stop->is_set()) return std::unexpected(stopped());
  HttpRequest request = ollama_http_request(client, method, path, std::move(body), timeouts);
  request.cancel = stop;
  auto reply = client.transport().send(request);
  if (!reply) {
    // A call the stop cut short is no failure of Ollama.
    if (stop != nullptr && stop->is_set()) return std::unexpected(stopped());
    return std::unexpected(transport_failure(reply.error()));
  }
  if (!is_success(reply->status)) return std::unexpected(status_failure(reply->status));
  return std::move(*reply);
}

std::expected<std::vector<InstalledModel>, OllamaError> parse_tags_reply(std::string_view body) {
  auto parsed = core::json::parse_strict(body);
  if (!parsed) return std::unexpected(bad_response());
  std::vector<InstalledModel> models;
  const Json* entries = core::json::get_array(*parsed, "models");
  if (entries == nullptr) return models;
  for (const auto& entry : *entries) {
    if (models.size() == kMaxListedModels) break;
    if (auto model = read_model(entry)) models.push_back(std::move(*model));
  }
  return models;
}

std::expected<std::vector<InstalledModel>, OllamaError> list_ollama_models(
    const OllamaClient& client, const core::StopSignal* stop) {
  auto reply =
      ollama_request(client, Method::Get, kOllamaTagsPath, {}, ollama_tags_timeouts(), stop);
  if (!reply) return std::unexpected(reply.error());
  return parse_tags_reply(reply->body);
}

std::expected<CompleteOutcome, OllamaError> ollama_chat(const OllamaClient& client,
                                                        const CompleteRequest& job,
                                                        const core::StopSignal& stop) {
  auto reply = ollama_request(client, Method::Post, kOllamaChatPath,
                              write_chat_body(build_chat_request(job, false)),
                              ollama_chat_timeouts(false), &stop);
  if (!reply) return std::unexpected(reply.error());
  auto outcome = parse_chat_reply(reply->body);
  if (!outcome) return std::unexpected(OllamaError{outcome.error(), std::nullopt});
  return std::move(*outcome);
}

std::expected<CompleteOutcome, OllamaError> ollama_chat_streamed(const OllamaClient& client,
                                                                 const CompleteRequest& job,
                                                                 const core::StopSignal& stop,
                                                                 const DeltaCallback& on_delta) {
  const OllamaError stopped_error = stopped();
  if (stop.is_set()) return std::unexpected(stopped_error);

  HttpRequest request = ollama_http_request(client, Method::Post, kOllamaChatPath,
                                            write_chat_body(build_chat_request(job, true)),
                                            ollama_chat_timeouts(true));
  // Lets a stop end the call while Ollama is silent, not only between pieces.
  request.cancel = &stop;

  ChatStreamParser parser(on_delta);
  bool stopped = false;
  StreamReader reader;
  reader.on_status = [](std::uint16_t status) { return is_success(status); };
  reader.on_chunk = [&](std::string_view chunk) {
    if (stop.is_set()) {
      stopped = true;
      return false;
    }
    return parser.feed(chunk) == ChatStreamParser::State::Reading;
  };

  auto head = client.transport().stream(request, reader);
  if (!head) {
    if (stop.is_set()) return std::unexpected(stopped_error);
    return std::unexpected(transport_failure(head.error()));
  }
  if (!is_success(head->status)) return std::unexpected(status_failure(head->status));
  if (stopped) return std::unexpected(stopped_error);
  if (parser.state() == ChatStreamParser::State::Reading) parser.finish();
  auto outcome = parser.outcome();
  if (!outcome) return std::unexpected(OllamaError{outcome.error(), std::nullopt});
  return std::move(*outcome);
}

std::expected<std::vector<double>, OllamaError> parse_embedding_reply(std::string_view body,
                                                                      std::size_t max_values) {
  auto parsed = core::json::parse_strict(body);
  if (!parsed) return std::unexpected(bad_response());
  const Json* values = core::json::get_array(*parsed, "embedding");
  if (values == nullptr || values->size() > max_values) return std::unexpected(bad_response());
  std::vector<double> vector;
  vector.reserve(values->size());
  for (const auto& value : *values) {
    const auto number = number_as_double(value);
    if (!number || !std::isfinite(*number)) return std::unexpected(bad_response());
    vector.push_back(*number);
  }
  return vector;
}

std::expected<EmbeddingsOutcome, OllamaError> ollama_embeddings(const OllamaClient& client,
                                                                const EmbedRequest& job,
                                                                const core::StopSignal& stop) {
  EmbeddingsOutcome outcome;
  outcome.embeddings.reserve(job.inputs.size());
  std::size_t values_left = kMaxEmbeddingValues;
  for (const auto& input : job.inputs) {
    core::json::OrderedJson body = core::json::OrderedJson::object();
    body["model"] = job.model_id;
    body["prompt"] = input;
    auto reply = ollama_request(client, Method::Post, kOllamaEmbeddingsPath, core::json::dump(body),
                                ollama_embedding_timeouts(), &stop);
    if (!reply) return std::unexpected(reply.error());
    auto vector = parse_embedding_reply(reply->body, values_left);
    if (!vector) return std::unexpected(vector.error());
    values_left -= vector->size();
    outcome.embeddings.push_back(std::move(*vector));
  }
  return outcome;
}

}  // namespace j4::relay
