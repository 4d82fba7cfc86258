// The relay service's replies (pair, heartbeat, claim): a reply reads the same
// whatever the spelling of its JSON; what it yields keeps the documented rules
// (a positive interval, a trimmed job id, a non-empty Ollama address, every
// text within its bound however long the reply's); and the
// bodies built from a claimed job are strict JSON carrying its values.

#include "relay/relay_replies.hpp"

#include <variant>

#include "core/util/json.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"
#include "json_non_finite.hpp"
#include "relay/ollama_chat.hpp"
#include "relay/relay_bodies.hpp"
#include "relay/relay_config.hpp"

namespace {

namespace json = j4::core::json;
namespace relay = j4::relay;

// What a cut text ends in ("…").
constexpr std::size_t kCutMark = 3;

void check_bridge_reply(std::string_view body, const std::optional<std::string>& respelt) {
  const auto reply = relay::parse_bridge_reply(body);
  if (respelt) FUZZ_CHECK(relay::parse_bridge_reply(*respelt) == reply);
  if (!reply) return;
  if (reply->heartbeat_interval_ms) FUZZ_CHECK(*reply->heartbeat_interval_ms > 0);
  if (reply->ollama_base_url) {
    FUZZ_CHECK(!reply->ollama_base_url->empty());
    FUZZ_CHECK(reply->ollama_base_url->size() <= relay::kMaxProposedOllamaUrlBytes + kCutMark);
  }
  FUZZ_CHECK(reply->bridge_id.value_or("").size() <= relay::kMaxBridgeIdBytes);
  FUZZ_CHECK(reply->bridge_name.value_or("").size() <= relay::kMaxBridgeNameBytes + kCutMark);
}

void check_job_bodies(const relay::ClaimedJob& job) {
  const auto partial = json::parse_strict(relay::write_partial_body("token", job.job_id, "out", 1));
  FUZZ_CHECK(partial && json::get_string(*partial, "jobId") == job.job_id);

  const relay::JobOutcome outcome = relay::CompleteOutcome{"out", job.kind, 1, 2};
  const auto result = json::parse_strict(relay::write_result_body("token", job.job_id, outcome));
  FUZZ_CHECK(result && json::get_string(*result, "jobId") == job.job_id);

  if (const auto* complete = std::get_if<relay::CompleteRequest>(&job.request)) {
    const auto chat =
        json::parse_strict(relay::write_chat_body(relay::build_chat_request(*complete, true)));
    FUZZ_CHECK(chat && json::get_string(*chat, "model") == complete->model_id);
    const auto* messages = json::get_array(*chat, "messages");
    FUZZ_CHECK(messages && messages->size() == (complete->system ? 2u : 1u));
    FUZZ_CHECK(json::get_string(messages->back(), "content") == complete->prompt);
  }
}

void check_claim_reply(std::string_view body, const std::optional<std::string>& respelt) {
  const auto reply = relay::parse_claim_reply(body);
  if (respelt) FUZZ_CHECK(relay::parse_claim_reply(*respelt) == reply);
  if (!reply) return;
  if (const auto* job = std::get_if<relay::ClaimedJob>(&*reply)) {
    FUZZ_CHECK(!job->job_id.empty());
    FUZZ_CHECK(j4::core::trim(job->job_id) == job->job_id);
    FUZZ_CHECK(job->job_id.size() <= relay::kMaxJobIdBytes);
    FUZZ_CHECK(job->kind.size() <= relay::kMaxJobKindBytes + kCutMark);
    FUZZ_CHECK(relay::job_model_id(job->request).size() <= relay::kMaxModelIdBytes + kCutMark);
    if (const auto* embed = std::get_if<relay::EmbedRequest>(&job->request)) {
      FUZZ_CHECK(embed->inputs.size() <= relay::kMaxEmbedInputs);
      std::size_t bytes = 0;
      for (const auto& input : embed->inputs) bytes += input.size();
      FUZZ_CHECK(bytes <= relay::kMaxEmbedInputBytes);
    }
    if (std::holds_alternative<relay::CompleteRequest>(job->request)) {
      FUZZ_CHECK(job->kind == "complete");
    } else if (std::holds_alternative<relay::EmbedRequest>(job->request)) {
      FUZZ_CHECK(job->kind == "embed");
    } else {
      FUZZ_CHECK(std::get<relay::OtherRequest>(job->request).kind == job->kind);
    }
    check_job_bodies(*job);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = j4::fuzz::as_text({data, size});
  // The same value written compactly, when the body is JSON at all (and holds
  // no number beyond a double, which reads as infinite and is written as null).
  std::optional<std::string> respelt;
  const auto parsed = json::parse_strict(body);
  if (parsed && !j4::fuzz::holds_non_finite(*parsed)) respelt = json::dump(*parsed);
  check_bridge_reply(body, respelt);
  check_claim_reply(body, respelt);
  return 0;
}
