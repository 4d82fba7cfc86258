// The mesh service's sync replies. A reply that reads gives the same values
// when written back in object form and in array form, and reads the same
// whatever the spelling of its JSON; a refusal never repeats the body's texts.
// What a sync round takes from a readable reply keeps its bounds: an interval
// of 1 to 300 s, local deadlines from now to 12 hours on, a policy only of
// grants the reply named, and refusals only of the reply's own signals, in
// their order, each named by its id as kept (cut past 128 bytes). The error
// body: its "error" text, the same from a respelt body.

#include <algorithm>
#include <set>

#include "core/mesh/grant.hpp"
#include "core/util/json.hpp"
#include "core/util/text.hpp"
#include "fuzz_check.hpp"
#include "json_non_finite.hpp"
#include "peer/mesh_sync_reply.hpp"
#include "peer/mesh_sync_rules.hpp"

namespace {

namespace json = j4::core::json;
namespace mesh = j4::core::mesh;
namespace peer = j4::peer;
using json::Json;

// Fixed times: a sync at now, against a service clock a little behind it.
constexpr std::int64_t kNowMs = 1'710'000'000'000;
constexpr std::int64_t kReferenceMs = kNowMs - 1'500;

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json as_object(const peer::SyncResponseDto& reply) {
  Json body = Json::object();
  if (reply.server_time) body["serverTime"] = *reply.server_time;
  if (reply.next_sync_in_seconds) body["nextSyncInSeconds"] = *reply.next_sync_in_seconds;
  if (reply.policy) {
    const peer::PolicyDto& policy = *reply.policy;
    body["policy"] = {{"profile", policy.profile},
                      {"grants", policy.grants},
                      {"policyVersion", policy.policy_version},
                      {"expiresAt", text_or_null(policy.expires_at)}};
  }
  if (reply.degraded) body["degraded"] = {{"grants", reply.degraded->grants}};
  Json signals = Json::array();
  for (const peer::SignalDto& signal : reply.signals) {
    signals.push_back({{"signalId", signal.signal_id},
                       {"fromPeerId", signal.from_peer_id},
                       {"kind", signal.kind},
                       {"capability", signal.capability},
                       {"payload", signal.payload},
                       {"createdAt", text_or_null(signal.created_at)},
                       {"expiresAt", text_or_null(signal.expires_at)}});
  }
  body["signals"] = std::move(signals);
  return body;
}

// The same reply with every object written as the array of its members.
Json as_arrays(const peer::SyncResponseDto& reply) {
  Json policy = nullptr;
  if (reply.policy) {
    policy = Json::array({reply.policy->profile, reply.policy->grants, reply.policy->policy_version,
                          text_or_null(reply.policy->expires_at)});
  }
  Json degraded = nullptr;
  if (reply.degraded) degraded = Json::array({reply.degraded->grants});
  Json signals = Json::array();
  for (const peer::SignalDto& signal : reply.signals) {
    signals.push_back(Json::array(
        {signal.signal_id, signal.from_peer_id, signal.kind, signal.capability, signal.payload,
         text_or_null(signal.created_at), text_or_null(signal.expires_at)}));
  }
  const Json next = reply.next_sync_in_seconds ? Json(*reply.next_sync_in_seconds) : Json(nullptr);
  return Json::array({text_or_null(reply.server_time), next, std::move(policy), std::move(degraded),
                      std::move(signals)});
}

// Texts of the document that no fixed part of an error could spell: long
// enough, and holding a byte that the error texts' words, quotes, numbers and
// colons never use.
void collect_telling_texts(const Json& value, std::vector<std::string>& out) {
  const auto telling = [](const std::string& text) {
    return text.size() >= 8 && std::ranges::any_of(text, [](char c) {
             const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == ' ' || c == '"' || c == ':' ||
                                c == '.';
             return !plain;
           });
  };
  if (value.is_string() && telling(value.get_ref<const std::string&>())) {
    out.push_back(value.get<std::string>());
  }
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (telling(key)) out.push_back(key);
      collect_telling_texts(member, out);
    }
  } else if (value.is_array()) {
    for (const Json& item : value) collect_telling_texts(item, out);
  }
}

std::set<std::string> parsed_grant_texts(const std::vector<std::string>& texts) {
  std::set<std::string> grants;
  for (const mesh::Grant grant : mesh::parse_grant_list(texts)) {
    grants.insert(mesh::grant_text(grant));
  }
  return grants;
}

void check_decisions(const peer::SyncResponseDto& reply) {
  const auto interval = peer::next_sync_interval(reply.next_sync_in_seconds);
  FUZZ_CHECK(interval >= std::chrono::seconds(1) && interval <= peer::kMaxSyncInterval);

  const auto in_lease_span = [](std::int64_t at) {
    return at >= kNowMs && at <= kNowMs + peer::kMaxLeaseSpanMs;
  };
  FUZZ_CHECK(in_lease_span(peer::local_deadline(kNowMs, kReferenceMs, reply.server_time)));

  const std::vector<mesh::Grant> degraded =
      reply.degraded ? mesh::parse_grant_list(reply.degraded->grants) : std::vector<mesh::Grant>{};
  const mesh::MeshPolicy held{.live_grants = {{mesh::Direction::Send, mesh::Capability::Audio}},
                              .policy_version = 3,
                              .lease_expires_at_ms = kNowMs + 1000,
                              .profile = mesh::IsolationProfile::Open};
  const std::optional<mesh::MeshPolicy> helds[] = {std::nullopt, held};
  for (const std::optional<mesh::MeshPolicy>& before : helds) {
    for (const auto profile : {mesh::IsolationProfile::Open, mesh::IsolationProfile::CaptureOnly,
                               mesh::IsolationProfile::RemoteConsole}) {
      const peer::PolicyDecision decision =
          peer::decide_policy(reply.policy, degraded, before, profile, kNowMs, kReferenceMs);
      FUZZ_CHECK(!(decision.policy && decision.refusal));
      if (!reply.policy) FUZZ_CHECK(!decision.policy);
      if (!decision.policy) continue;
      const mesh::MeshPolicy& taken = *decision.policy;
      FUZZ_CHECK(taken.policy_version == reply.policy->policy_version);
      FUZZ_CHECK(in_lease_span(taken.lease_expires_at_ms));
      const std::set<std::string> named = parsed_grant_texts(reply.policy->grants);
      std::set<std::string> seen;
      for (const mesh::Grant grant : taken.live_grants) {
        FUZZ_CHECK(named.contains(mesh::grant_text(grant)));
        FUZZ_CHECK(seen.insert(mesh::grant_text(grant)).second);
      }
      for (const mesh::Grant grant : taken.degraded_grants) {
        FUZZ_CHECK((grant == mesh::Grant{mesh::Direction::Send, mesh::Capability::Audio}));
        FUZZ_CHECK(seen.contains(mesh::grant_text(grant)));
      }

      const auto refused =
          peer::refused_signals(reply.signals, decision.policy, kNowMs, kReferenceMs);
      FUZZ_CHECK(refused.kept.size() <= peer::kMaxRefusedSignals);
      FUZZ_CHECK(refused.omitted == 0 || refused.kept.size() == peer::kMaxRefusedSignals);
      FUZZ_CHECK(refused.kept.size() + refused.omitted <= reply.signals.size());
      // Refusals come in reply order, each with its signal's id as the
      // program keeps it (cut at kMaxKeptSignalIdBytes).
      const auto kept_id = [](const peer::SignalDto& signal) {
        return j4::core::shortened_text(signal.signal_id, peer::kMaxKeptSignalIdBytes);
      };
      std::size_t next = 0;
      for (const auto& refusal : refused.kept) {
        FUZZ_CHECK(refusal.signal_id.size() <=
                   peer::kMaxKeptSignalIdBytes + j4::core::kCutMark.size());
        while (next < reply.signals.size() && kept_id(reply.signals[next]) != refusal.signal_id) {
          ++next;
        }
        FUZZ_CHECK(next < reply.signals.size());
        FUZZ_CHECK(!refusal.code.empty());
        ++next;
      }
    }
  }
}

void check_sync_response(std::string_view body, const std::optional<Json>& parsed) {
  const auto reply = peer::parse_sync_response(body);
  // A number beyond a double reads as infinite and is written as null.
  if (parsed && !j4::fuzz::holds_non_finite(*parsed)) {
    const auto respelt = peer::parse_sync_response(json::dump(*parsed));
    FUZZ_CHECK(respelt.has_value() == reply.has_value());
    if (reply) FUZZ_CHECK(*respelt == *reply);
  }
  if (!reply) {
    if (parsed) {
      std::vector<std::string> texts;
      collect_telling_texts(*parsed, texts);
      const std::string error = reply.error().display();
      for (const std::string& text : texts) FUZZ_CHECK(error.find(text) == std::string::npos);
    }
    return;
  }
  const auto as_object_again = peer::parse_sync_response(json::dump(as_object(*reply)));
  FUZZ_CHECK(as_object_again && *as_object_again == *reply);
  const auto as_arrays_again = peer::parse_sync_response(json::dump(as_arrays(*reply)));
  FUZZ_CHECK(as_arrays_again && *as_arrays_again == *reply);
  check_decisions(*reply);
}

void check_error_body(std::string_view body, const std::optional<Json>& parsed) {
  const auto error = peer::parse_error_dto(body);
  if (parsed && !j4::fuzz::holds_non_finite(*parsed)) {
    FUZZ_CHECK(peer::parse_error_dto(json::dump(*parsed)) == error);
  }
  if (!error) return;
  FUZZ_CHECK(peer::parse_error_dto(json::dump(Json{{"error", *error}})) == error);
  FUZZ_CHECK(peer::parse_error_dto(json::dump(Json::array({*error}))) == error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = j4::fuzz::as_text({data, size});
  std::optional<Json> parsed;
  if (auto value = json::parse_strict(body)) parsed = std::move(*value);
  check_sync_response(body, parsed);
  check_error_body(body, parsed);
  return 0;
}
