/*
 * Turns relay reply bodies into typed values in one pass over the JSON. Each reader registers
 * callbacks with core::json::read_json and fills locals as members arrive; only after that pass
 * are the results checked and assembled. A claim's job fields and request members are gathered
 * before the kind is known, because members come in any order. job_request then picks Complete,
 * Embed or Other from the whole kind and what was gathered. Texts that have a bound are cut or
 * refused as they are kept.
 */
#include "relay/relay_replies.hpp"

#include "core/util/json_reader.hpp"
#include "core/util/text.hpp"
#include "relay/json_numbers.hpp"
#include "relay/relay_config.hpp"
#include "relay/text_rules.hpp"

namespace j4::relay {
namespace {

using core::json::JsonNumber;
using core::json::JsonValue;

// A count of milliseconds, none where the count would be 0.
std::optional<std::uint64_t> interval_ms(const std::optional<JsonNumber>& value) {
  // count_or_zero gives 0 for unusable numbers, and 0 means no interval. Per the tests, 0.5 and -3
  // read as 0 and so as none, while 7500.9 gives 7500.
  if (const auto ms = count_or_zero(value); ms != 0) return ms;
  return std::nullopt;
}

// What a job's "request" holds of the members that some kind reads. The reply
// is read before its kind is known (members come in any order), so each is
// kept as far as any kind needs it: a model id too long to run only cut.
struct RequestFields {
  std::optional<std::string> model_id;  // whole when runnable, else cut
  bool model_runnable = false;
  std::optional<std::string> prompt;
  std::optional<std::int64_t> max_tokens_out;
  std::optional<std::string> system;
  std::optional<double> temperature;
  bool stream = false;
  // "input" when it is an array of at most kMaxEmbedInputs texts of at most
  // kMaxEmbedInputBytes in all; nothing otherwise.
  std::optional<std::vector<std::string>> inputs;
};

// Keeps an array's texts while they fit both bounds. bytes never exceeds kMaxEmbedInputBytes, so
// the subtraction in the check cannot wrap. Example: with two texts of 524,289 bytes, the first
// leaves 524,287 bytes of room, so the second fails and the whole array reads as none.
std::optional<std::vector<std::string>> read_inputs(JsonValue& value) {
  std::vector<std::string> inputs;
  bool usable = true;
  std::size_t bytes = 0;
  const bool array = value.elements([&](JsonValue& item) {
    // After the first bad item the rest are skipped, though elements still walks them.
    if (!usable) return;
    const auto text = item.text();
    // The 257th text fails on the count even when it is empty, and a non-text item fails as well;
    // any failure refuses the whole array.
    usable = text && inputs.size() < kMaxEmbedInputs && text->size() <= kMaxEmbedInputBytes - bytes;
    if (!usable) return;
    bytes += text->size();
    inputs.emplace_back(*text);
  });
  // A value that is not an array also yields none, so a single string is never taken as one input.
  if (!array || !usable) return std::nullopt;
  return inputs;
}

// A repeated key overwrites the earlier value for stream and input in every case; the other
// members are overwritten only by a later value of the right type.
RequestFields read_request(JsonValue& request) {
  RequestFields fields;
  request.members([&](std::string_view key, JsonValue& value) {
    if (key == "modelId") {
      if (const auto model = value.text()) {
        // Runnable only when the id fits whole. model_runnable is set only here, together with
        // model_id, so job_request may read *model_id whenever it is true.
        fields.model_runnable = model->size() <= kMaxModelIdBytes;
        fields.model_id = core::shortened_text(*model, kMaxModelIdBytes);
      }
    } else if (key == "prompt") {
      if (const auto prompt = value.text()) fields.prompt.emplace(*prompt);
    } else if (key == "maxTokensOut") {
      // number_as_i64 gives none for an infinite number and saturates past the int64 range, as the
      // MaxTokens cases show.
      if (const auto max = value.number()) fields.max_tokens_out = number_as_i64(*max);
    } else if (key == "system") {
      if (const auto system = value.text()) fields.system.emplace(*system);
    } else if (key == "temperature") {
      if (const auto t = value.number()) fields.temperature = t->as_double();
    } else if (key == "stream") {
      // Any non-boolean value, such as the text "true", reads as false.
      fields.stream = value.boolean().value_or(false);
    } else if (key == "input") {
      fields.inputs = read_inputs(value);
    }
  });
  return fields;
}

// The kinds the bridge serves, found by comparing the whole kind: a cut kind
// could read as one of them.
enum class JobKind { Complete, Embed, Other };

// Complete needs a runnable model and a text prompt; Embed needs a runnable model and bounded
// inputs. Anything else, including a known kind whose request lacks those members, becomes Other
// with the kind and model id as cut, and the model empty when absent.
JobRequest job_request(JobKind kind, const std::string& kind_cut, RequestFields request) {
  if (request.model_runnable) {
    if (kind == JobKind::Complete && request.prompt) {
      CompleteRequest out;
      out.model_id = std::move(*request.model_id);
      out.prompt = std::move(*request.prompt);
      out.max_tokens_out = request.max_tokens_out;
      out.system = std::move(request.system);
      out.temperature = request.temperature;
      out.stream = request.stream;
      return out;
    }
    if (kind == JobKind::Embed && request.inputs) {
      return EmbedRequest{std::move(*request.model_id), std::move(*request.inputs)};
    }
  }
  return OtherRequest{kind_cut, std::move(request.model_id).value_or(std::string())};
}

}  // namespace

// is_object comes from the root's members call, so a JSON array, string or null fails even when
// read_json succeeds.
std::expected<BridgeReply, BadBody> parse_bridge_reply(core::json::JsonText body) {
  BridgeReply out;
  bool is_object = false;
  const auto read = core::json::read_json(body, [&](JsonValue& root) {
    is_object = root.members([&](std::string_view key, JsonValue& value) {
      if (key == "heartbeatIntervalMs") {
        out.heartbeat_interval_ms = interval_ms(value.number());
      } else if (key == "ollamaBaseUrl") {
        if (const auto url = value.text(); url && !url->empty()) {
          out.ollama_base_url = core::shortened_text(*url, kMaxProposedOllamaUrlBytes);
        }
      } else if (key == "bridge") {
        // A "bridge" that is not an object is skipped without failing the reply.
        value.members([&](std::string_view field, JsonValue& item) {
          if (field == "bridgeId") {
            // An over-long id is dropped rather than cut, while an empty id is kept.
            if (const auto id = item.text(); id && id->size() <= kMaxBridgeIdBytes) {
              out.bridge_id.emplace(*id);
            }
          } else if (field == "name") {
            if (const auto name = item.text()) {
              out.bridge_name = core::shortened_text(*name, kMaxBridgeNameBytes);
            }
          }
        });
      }
    });
  });
  // A body that fails to read, including one with text after the object, is BadBody.
  if (!read || !is_object) return std::unexpected(BadBody{});
  return out;
}

std::expected<ClaimReply, BadBody> parse_claim_reply(core::json::JsonText body) {
  bool is_object = false;
  bool has_job = false;
  bool no_job = false;
  std::optional<std::string> job_id;  // trimmed
  JobKind kind = JobKind::Other;
  std::string kind_cut;
  RequestFields request;
  const auto read = core::json::read_json(body, [&](JsonValue& root) {
    is_object = root.members([&](std::string_view key, JsonValue& job) {
      if (key != "job") return;
      has_job = true;
      // members reads nothing from a non-object job, so a number or text job ends as MalformedJob
      // for lack of an id.
      no_job = job.is_null();
      job.members([&](std::string_view field, JsonValue& value) {
        if (field == "jobId") {
          // A blank id becomes none here, which later makes the job malformed.
          if (const auto id = value.text()) job_id = trimmed_non_empty(*id);
        } else if (field == "kind") {
          if (const auto text = value.text()) {
            // The whole text is compared before it is cut, so a long kind that begins with
            // "complete" stays Other.
            kind = *text == "complete" ? JobKind::Complete
                   : *text == "embed"  ? JobKind::Embed
                                       : JobKind::Other;
            kind_cut = core::shortened_text(*text, kMaxJobKindBytes);
          }
        } else if (field == "request") {
          request = read_request(value);
        }
      });
    });
  });
  // has_job tells a missing "job" key (BadBody) apart from "job": null (NoJob).
  if (!read || !is_object || !has_job) return std::unexpected(BadBody{});
  if (no_job) return NoJob{};

  // The bound is checked on the trimmed id, so padding does not count against it.
  if (!job_id || job_id->size() > kMaxJobIdBytes) return MalformedJob{};
  ClaimedJob claimed;
  claimed.job_id = std::move(*job_id);
  // job_request copies kind_cut, so it must run before kind_cut is moved into claimed.kind.
  claimed.request = job_request(kind, kind_cut, std::move(request));
  claimed.kind = std::move(kind_cut);
  return claimed;
}

}  // namespace j4::relay
