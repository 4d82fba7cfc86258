#pragma once
// The relay service protocol: request and reply values of the five bridge
// endpoints, their paths and their time-outs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "relay/http_transport.hpp"
#include "relay/relay_error_code.hpp"

namespace j4::relay {

inline constexpr std::string_view kPairPath = "/public/v1/bridges/pair";
inline constexpr std::string_view kHeartbeatPath = "/public/v1/bridges/heartbeat";
inline constexpr std::string_view kClaimPath = "/public/v1/bridges/jobs/claim";
inline constexpr std::string_view kPartialPath = "/public/v1/bridges/jobs/partial";
inline constexpr std::string_view kResultPath = "/public/v1/bridges/jobs/result";

// 45 s global for the claim (a long poll), 15 s for the others; 10 s to connect.
RequestTimeouts relay_call_timeouts(std::string_view path);

enum class ModelStatus { Ready, Downloading };

// "ready" or "downloading".
std::string_view model_status_name(ModelStatus status);

struct InstalledModel {
  std::string name;
  ModelStatus status = ModelStatus::Ready;
  std::optional<std::uint64_t> size_bytes;  // absent when Ollama gave no size
  friend bool operator==(const InstalledModel&, const InstalledModel&) = default;
};

// Host facts sent with pair and heartbeat calls; absent values are left out.
struct BridgeHealth {
  std::optional<std::string> hostname;
  std::optional<std::string> os;
  std::optional<std::string> cpu_model;
  std::optional<std::uint32_t> cpu_percent;  // 0..100
  std::optional<std::uint64_t> memory_used_bytes;
  std::optional<std::uint64_t> memory_total_bytes;
  std::optional<std::uint64_t> uptime_seconds;
  friend bool operator==(const BridgeHealth&, const BridgeHealth&) = default;
};

// Body of the pair and heartbeat calls.
struct BridgeHeartbeat {
  std::string pairing_token;  // the credential; for pairing, the typed code
  std::optional<std::string> platform;
  std::optional<BridgeHealth> health;
  std::optional<std::vector<InstalledModel>> installed_models;
};

// Bounds on the texts the relay service sends, applied when a reply is read,
// so that nothing longer is kept, stored, logged or shown, whatever the reply
// holds. A bridge id longer than kMaxBridgeIdBytes is not kept (a cut id would
// name another bridge); a longer bridge name is kept cut (shortened_text).
inline constexpr std::size_t kMaxBridgeIdBytes = 256;
inline constexpr std::size_t kMaxBridgeNameBytes = 256;

// What a pair or heartbeat reply says.
struct BridgeReply {
  std::optional<std::uint64_t> heartbeat_interval_ms;
  // Non-empty, untrimmed; one longer than kMaxProposedOllamaUrlBytes is kept
  // cut, and so is never followed (may_follow_synced_url).
  std::optional<std::string> ollama_base_url;
  std::optional<std::string> bridge_id;
  std::optional<std::string> bridge_name;
  friend bool operator==(const BridgeReply&, const BridgeReply&) = default;
};

// A reply body that is not a relay answer.
struct BadBody {
  friend bool operator==(const BadBody&, const BadBody&) = default;
};

struct CompleteRequest {
  std::string model_id;
  std::string prompt;
  std::optional<std::int64_t> max_tokens_out;
  std::optional<std::string> system;
  std::optional<double> temperature;
  bool stream = false;
  friend bool operator==(const CompleteRequest&, const CompleteRequest&) = default;
};

// A job id longer than this makes the job malformed: the id goes back to the
// relay with the result, and a cut one would name another job.
inline constexpr std::size_t kMaxJobIdBytes = 256;
// The kind is compared whole; only its start is kept.
inline constexpr std::size_t kMaxJobKindBytes = 64;
// A longer model id makes the request Other (no Ollama call); it is kept cut.
// Every model name the listing reports (200 UTF-16 code units) fits.
inline constexpr std::size_t kMaxModelIdBytes = 800;
// An embedding job with more inputs, or more input bytes in all, is refused
// (Other: no Ollama call, failed with "bridge_error").
inline constexpr std::size_t kMaxEmbedInputs = 256;
inline constexpr std::size_t kMaxEmbedInputBytes = 1'048'576;

struct EmbedRequest {
  std::string model_id;
  std::vector<std::string> inputs;
  friend bool operator==(const EmbedRequest&, const EmbedRequest&) = default;
};

// A kind the bridge does not serve, or a request that breaks the rules of its
// kind or goes past the bounds above.
struct OtherRequest {
  std::string kind;      // as ClaimedJob::kind
  std::string model_id;  // empty when "modelId" is not a string; cut to kMaxModelIdBytes
  friend bool operator==(const OtherRequest&, const OtherRequest&) = default;
};

using JobRequest = std::variant<CompleteRequest, EmbedRequest, OtherRequest>;

// The model id of any request.
const std::string& job_model_id(const JobRequest& request);

struct ClaimedJob {
  std::string job_id;  // trimmed, non-empty, at most kMaxJobIdBytes
  std::string kind;    // as received, cut to kMaxJobKindBytes; empty when not a string
  JobRequest request;
  friend bool operator==(const ClaimedJob&, const ClaimedJob&) = default;
};

struct NoJob {
  friend bool operator==(const NoJob&, const NoJob&) = default;
};
// A job without a usable "jobId".
struct MalformedJob {
  friend bool operator==(const MalformedJob&, const MalformedJob&) = default;
};

using ClaimReply = std::variant<NoJob, ClaimedJob, MalformedJob>;

struct CompleteOutcome {
  std::string output;
  std::optional<std::string> stop_reason;
  std::uint64_t tokens_in = 0;
  std::uint64_t tokens_out = 0;
  friend bool operator==(const CompleteOutcome&, const CompleteOutcome&) = default;
};

struct EmbeddingsOutcome {
  std::vector<std::vector<double>> embeddings;  // one vector per input, in order
  friend bool operator==(const EmbeddingsOutcome&, const EmbeddingsOutcome&) = default;
};

struct FailedOutcome {
  RelayErrorCode error;
  friend bool operator==(const FailedOutcome&, const FailedOutcome&) = default;
};

using JobOutcome = std::variant<CompleteOutcome, EmbeddingsOutcome, FailedOutcome>;

}  // namespace j4::relay
