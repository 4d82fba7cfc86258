#pragma once
// The bridge's client of the local Ollama runtime: installed models, chats
// (streamed or not) and embeddings. Every failure becomes one OllamaError;
// nothing is retried.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json_reader.hpp"
#include "core/util/stop_signal.hpp"
#include "relay/http_transport.hpp"
#include "relay/ollama_chat.hpp"
#include "relay/relay_error_code.hpp"
#include "relay/relay_protocol.hpp"
#include "relay/service_client.hpp"

namespace j4::relay {

inline constexpr std::string_view kOllamaTagsPath = "/api/tags";
inline constexpr std::string_view kOllamaChatPath = "/api/chat";
inline constexpr std::string_view kOllamaEmbeddingsPath = "/api/embeddings";

// At most this many installed models are reported.
inline constexpr std::size_t kMaxListedModels = 200;
// At most this many numbers in all are kept of one job's embedding vectors
// (256 inputs of 4096 dimensions): a model server that answers with more
// fails the job with OllamaBadResponse rather than fill the memory.
inline constexpr std::size_t kMaxEmbeddingValues = 1'048'576;

struct OllamaError {
  RelayErrorCode code = RelayErrorCode::OllamaBadResponse;
  std::optional<std::uint16_t> status;  // the reply's status for a non-2xx reply
  friend bool operator==(const OllamaError&, const OllamaError&) = default;
};

// Time-outs of the calls: tags 5 s; chat and embeddings 600 s; a streamed
// chat also at most 120 s of silence; 5 s to connect.
RequestTimeouts ollama_tags_timeouts();
RequestTimeouts ollama_chat_timeouts(bool stream);
RequestTimeouts ollama_embedding_timeouts();

// A client for the Ollama address in use, read under `status_mutex`.
OllamaClient ollama_client_for_job(std::mutex& status_mutex, const std::string& ollama_url,
                                   std::shared_ptr<const HttpTransport> transport);

// Runs one call on the Ollama agent; the response of a 2xx reply. A transport
// failure gives the code of its class, 404 ModelNotFound and any other non-2xx
// status OllamaError (both with the status; the body is dropped). With `stop`,
// a stop ends the call at once, in flight too (its connection is closed), with
// BridgeError; so does a stop already set, without a call.
std::expected<HttpResponse, OllamaError> ollama_request(const OllamaClient& client, Method method,
                                                        std::string_view path, std::string body,
                                                        const RequestTimeouts& timeouts,
                                                        const core::StopSignal* stop = nullptr);

// The installed models (at most 200, each "ready"); a reply without a
// "models" array is an empty list. Error: a failed call (cut by `stop` as
// ollama_request says), or OllamaBadResponse for a body that is not JSON.
std::expected<std::vector<InstalledModel>, OllamaError> list_ollama_models(
    const OllamaClient& client, const core::StopSignal* stop = nullptr);

// Reads a "/api/tags" reply body (see list_ollama_models).
std::expected<std::vector<InstalledModel>, OllamaError> parse_tags_reply(core::json::JsonText body);

// Runs a chat without streaming; a stop ends it at once with BridgeError.
std::expected<CompleteOutcome, OllamaError> ollama_chat(const OllamaClient& client,
                                                        const CompleteRequest& job,
                                                        const core::StopSignal& stop);

// Runs a streamed chat, telling `on_delta` after each non-empty piece. A stop
// (checked before each piece is read, and while waiting for one) ends it with
// BridgeError; an error line with OllamaError; a line over 1 MiB or a reply
// without a final line with OllamaBadResponse.
std::expected<CompleteOutcome, OllamaError> ollama_chat_streamed(const OllamaClient& client,
                                                                 const CompleteRequest& job,
                                                                 const core::StopSignal& stop,
                                                                 const DeltaCallback& on_delta);

// Runs one embedding call per input, in order (never batched). A stop before
// an input or during its call ends it with BridgeError; a reply whose
// "embedding" is not an array of finite numbers, or that takes the job's
// vectors past kMaxEmbeddingValues, with OllamaBadResponse.
std::expected<EmbeddingsOutcome, OllamaError> ollama_embeddings(const OllamaClient& client,
                                                                const EmbedRequest& job,
                                                                const core::StopSignal& stop);

// Reads a "/api/embeddings" reply body. Error: OllamaBadResponse, also for a
// vector of more than `max_values` numbers.
std::expected<std::vector<double>, OllamaError> parse_embedding_reply(
    core::json::JsonText body, std::size_t max_values = kMaxEmbeddingValues);

}  // namespace j4::relay
