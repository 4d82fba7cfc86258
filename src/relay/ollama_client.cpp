/*
 * Talks to an Ollama server through an HttpTransport: builds its requests with per-kind timeouts,
 * maps transport failures and HTTP statuses to relay error codes, and reads the tag list, chat
 * replies and embeddings. Non-streamed calls share ollama_request, which checks the stop signal,
 * sends, and turns failures and non-2xx statuses into an OllamaError. ollama_chat_streamed goes
 * through transport().stream and feeds each body chunk to a ChatStreamParser. The stop signal is
 * checked before sending and attached as the request's cancel; any failure seen while it is set is
 * reported as BridgeError rather than an Ollama failure.
 */
#include "relay/ollama_client.hpp"

#include <cmath>

#include "core/log/log.hpp"
#include "core/util/json.hpp"
#include "core/util/json_reader.hpp"
#include "core/util/text.hpp"
#include "relay/json_numbers.hpp"

namespace j4::relay {
namespace {

using namespace std::chrono_literals;
using core::json::JsonValue;

constexpr std::string_view kLogTarget = "j4_workspace_relay::ollama";
// Model names longer than this, counted in UTF-16 units, are dropped from the listing.
constexpr std::size_t kMaxModelNameUnits = 200;

// Carries no HTTP status: it stands for a body that could not be read, or a protocol failure with
// no usable status.
OllamaError bad_response() { return OllamaError{RelayErrorCode::OllamaBadResponse, std::nullopt}; }

// Only Unreachable and Timeout get their own codes; a Protocol failure falls through to
// bad_response. The detail goes only to the debug log, not into the error.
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

// 404 becomes ModelNotFound, any other non-2xx becomes OllamaError, and both keep the status code.
OllamaError status_failure(std::uint16_t status) {
  return {status == 404 ? RelayErrorCode::ModelNotFound : RelayErrorCode::OllamaError, status};
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// The cancel signal is left unset here; each caller attaches its own.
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

// An element of "models" as an InstalledModel, when its name is usable.
std::optional<InstalledModel> read_model(JsonValue& entry) {
  std::optional<InstalledModel> model;
  std::optional<double> size;
  entry.members([&](std::string_view key, JsonValue& value) {
    if (key == "name") {
      const auto name = value.text();
      // A text has no more UTF-16 units than bytes: most names need no count.
      if (name && !core::is_blank(*name) &&
          (name->size() <= kMaxModelNameUnits || core::utf16_length(*name) <= kMaxModelNameUnits)) {
        model.emplace().name = std::string(*name);  // untrimmed, as Ollama names it
      }
    } else if (key == "size") {
      if (const auto bytes = value.number()) size = bytes->as_double();
    }
  });
  // A size that is missing, non-finite or negative leaves size_bytes as the struct sets it, while
  // the model is still listed; larger sizes saturate in saturating_u64.
  if (model && size && std::isfinite(*size) && *size >= 0)
    model->size_bytes = saturating_u64(*size);
  return model;
}

}  // namespace

RequestTimeouts ollama_tags_timeouts() {
  // Listing tags gets 5 s where chat and embeddings get 600 s; the last field is 5 s for all
  // three.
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

// The URL is copied under status_mutex, so the client keeps its own copy and a later change to the
// shared URL cannot reach a job already started; the caller must pass the mutex that guards that
// string.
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
  // A stop already set sends nothing.
  if (stop != nullptr && stop->is_set()) return std::unexpected(stopped());
  HttpRequest request = ollama_http_request(client, method, path, std::move(body), timeouts);
  request.cancel = stop;
  auto reply = client.transport().send(request);
  if (!reply) {
    // A call the stop cut short is no failure of Ollama.
    if (stop != nullptr && stop->is_set()) return std::unexpected(stopped());
    return std::unexpected(transport_failure(reply.error()));
  }
  // A non-2xx reply becomes an error with its status, whatever its body holds.
  if (!is_success(reply->status)) return std::unexpected(status_failure(reply->status));
  return std::move(*reply);
}

std::expected<std::vector<InstalledModel>, OllamaError> parse_tags_reply(
    core::json::JsonText body) {
  std::vector<InstalledModel> models;
  const auto read = core::json::read_json(body, [&](JsonValue& root) {
    root.members([&](std::string_view key, JsonValue& value) {
      if (key != "models") return;
      value.elements([&](JsonValue& entry) {
        // The models past the first 200 are checked as JSON, not read.
        if (models.size() == kMaxListedModels) return;
        if (auto model = read_model(entry)) models.push_back(std::move(*model));
      });
    });
  });
  if (!read) return std::unexpected(bad_response());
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
  // A body that cannot be read becomes an error without an HTTP status, since the status was a
  // success.
  if (!outcome) return std::unexpected(OllamaError{outcome.error(), std::nullopt});
  return std::move(*outcome);
}

std::expected<CompleteOutcome, OllamaError> ollama_chat_streamed(const OllamaClient& client,
                                                                 const CompleteRequest& job,
                                                                 const core::StopSignal& stop,
                                                                 const DeltaCallback& on_delta) {
  // Computed once, because the local flag below takes the name `stopped`.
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
  // Accepts the body only for a 2xx status; the status is turned into an error after stream
  // returns.
  reader.on_status = [](std::uint16_t status) { return is_success(status); };
  // Returning false ends the stream: on a stop, and once the parser leaves Reading, so nothing is
  // read past the final or failing line.
  reader.on_chunk = [&](std::string_view chunk) {
    if (stop.is_set()) {
      stopped = true;
      return false;
    }
    return parser.feed(chunk) == ChatStreamParser::State::Reading;
  };

  auto head = client.transport().stream(request, reader);
  if (!head) {
    // A transport failure seen while the stop is set is reported as BridgeError, not as Ollama's
    // failure.
    if (stop.is_set()) return std::unexpected(stopped_error);
    return std::unexpected(transport_failure(head.error()));
  }
  if (!is_success(head->status)) return std::unexpected(status_failure(head->status));
  // Checked after the status and before the parser, so a stop mid-stream gives BridgeError even if
  // the parser holds partial output.
  if (stopped) return std::unexpected(stopped_error);
  // The body ended while the parser still waited, so the rest without a line feed is read as the
  // last line.
  if (parser.state() == ChatStreamParser::State::Reading) parser.finish();
  auto outcome = parser.outcome();
  if (!outcome) return std::unexpected(OllamaError{outcome.error(), std::nullopt});
  return std::move(*outcome);
}

std::expected<std::vector<double>, OllamaError> parse_embedding_reply(core::json::JsonText body,
                                                                      std::size_t max_values) {
  std::vector<double> vector;
  bool array = false;
  bool finite = true;  // every element so far a finite number, within max_values
  const auto read = core::json::read_json(body, [&](JsonValue& root) {
    root.members([&](std::string_view key, JsonValue& value) {
      if (key != "embedding") return;
      array = value.elements([&](JsonValue& item) {
        if (!finite) return;
        const auto number = item.number();
        finite = number && std::isfinite(number->as_double()) && vector.size() < max_values;
        if (finite) vector.push_back(number->as_double());
      });
    });
  });
  // A missing "embedding" key, or one that is not an array, leaves `array` false and fails the
  // reply.
  if (!read || !array || !finite) return std::unexpected(bad_response());
  return vector;
}

// One request per input, in order. An empty input list sends nothing and returns no vectors, and
// the first failure ends the job, discarding the vectors already read.
std::expected<EmbeddingsOutcome, OllamaError> ollama_embeddings(const OllamaClient& client,
                                                                const EmbedRequest& job,
                                                                const core::StopSignal& stop) {
  EmbeddingsOutcome outcome;
  outcome.embeddings.reserve(job.inputs.size());
  // One budget for the whole job: after a 768-value vector, the next reply may hold at most
  // kMaxEmbeddingValues - 768 values.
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
