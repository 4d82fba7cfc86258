#include "relay/relay_replies.hpp"

#include <cmath>

#include "core/util/json.hpp"
#include "core/util/text.hpp"
#include "relay/json_numbers.hpp"
#include "relay/relay_config.hpp"
#include "relay/text_rules.hpp"

namespace j4::relay {
namespace {

using core::json::Json;

std::optional<std::uint64_t> interval_ms(const Json& reply) {
  const Json* value = core::json::member(reply, "heartbeatIntervalMs");
  if (value == nullptr) return std::nullopt;
  const auto number = number_as_double(*value);
  if (!number || !std::isfinite(*number) || !(*number > 0)) return std::nullopt;
  const auto truncated = saturating_u64(*number);
  if (truncated == 0) return std::nullopt;
  return truncated;
}

std::optional<std::string> runnable_model(const Json& request) {
  auto model = core::json::get_string(request, "modelId");
  if (!model || model->size() > kMaxModelIdBytes) return std::nullopt;
  return model;
}

std::optional<CompleteRequest> read_complete(const Json& request) {
  auto model = runnable_model(request);
  auto prompt = core::json::get_string(request, "prompt");
  if (!model || !prompt) return std::nullopt;
  CompleteRequest out;
  out.model_id = std::move(*model);
  out.prompt = std::move(*prompt);
  if (const Json* max = core::json::member(request, "maxTokensOut")) {
    out.max_tokens_out = number_as_i64(*max);
  }
  out.system = core::json::get_string(request, "system");
  if (const Json* t = core::json::member(request, "temperature"))
    out.temperature = number_as_double(*t);
  const Json* stream = core::json::member(request, "stream");
  out.stream = stream != nullptr && stream->is_boolean() && stream->get<bool>();
  return out;
}

std::optional<EmbedRequest> read_embed(const Json& request) {
  auto model = runnable_model(request);
  const Json* input = core::json::get_array(request, "input");
  if (!model || input == nullptr || input->size() > kMaxEmbedInputs) return std::nullopt;
  std::size_t bytes = 0;
  for (const auto& item : *input) {
    if (!item.is_string()) return std::nullopt;
    bytes += item.get_ref<const std::string&>().size();
    if (bytes > kMaxEmbedInputBytes) return std::nullopt;
  }
  EmbedRequest out;
  out.model_id = std::move(*model);
  out.inputs.reserve(input->size());
  for (const auto& item : *input) out.inputs.push_back(item.get<std::string>());
  return out;
}

}  // namespace

JobRequest parse_job_request(std::string_view kind, const Json& request) {
  if (kind == "complete") {
    if (auto complete = read_complete(request)) return std::move(*complete);
  } else if (kind == "embed") {
    if (auto embed = read_embed(request)) return std::move(*embed);
  }
  const auto model = core::json::get_string(request, "modelId");
  return OtherRequest{core::shortened_text(kind, kMaxJobKindBytes),
                      model ? core::shortened_text(*model, kMaxModelIdBytes) : std::string()};
}

std::expected<BridgeReply, BadBody> parse_bridge_reply(std::string_view body) {
  auto parsed = core::json::parse_strict(body);
  if (!parsed || !parsed->is_object()) return std::unexpected(BadBody{});
  const Json& reply = *parsed;
  BridgeReply out;
  out.heartbeat_interval_ms = interval_ms(reply);
  if (auto url = core::json::get_string(reply, "ollamaBaseUrl"); url && !url->empty()) {
    out.ollama_base_url = core::shortened_text(*url, kMaxProposedOllamaUrlBytes);
  }
  if (const Json* bridge = core::json::get_object(reply, "bridge")) {
    out.bridge_id = core::json::get_string(*bridge, "bridgeId");
    if (out.bridge_id && out.bridge_id->size() > kMaxBridgeIdBytes) out.bridge_id.reset();
    if (auto name = core::json::get_string(*bridge, "name")) {
      out.bridge_name = core::shortened_text(*name, kMaxBridgeNameBytes);
    }
  }
  return out;
}

std::expected<ClaimReply, BadBody> parse_claim_reply(std::string_view body) {
  auto parsed = core::json::parse_strict(body);
  if (!parsed || !parsed->is_object()) return std::unexpected(BadBody{});
  const Json* job = core::json::member(*parsed, "job");
  if (job == nullptr) return std::unexpected(BadBody{});
  if (job->is_null()) return NoJob{};

  const auto raw_id = core::json::get_string(*job, "jobId");
  auto job_id = raw_id ? trimmed_non_empty(*raw_id) : std::nullopt;
  if (!job_id || job_id->size() > kMaxJobIdBytes) return MalformedJob{};
  ClaimedJob claimed;
  claimed.job_id = std::move(*job_id);
  const std::string kind = core::json::get_string(*job, "kind").value_or("");
  static const Json null_request;
  const Json* request = core::json::member(*job, "request");
  // Read by the whole kind: a cut one could read as a kind the bridge serves.
  claimed.request = parse_job_request(kind, request ? *request : null_request);
  claimed.kind = core::shortened_text(kind, kMaxJobKindBytes);
  return claimed;
}

}  // namespace j4::relay
