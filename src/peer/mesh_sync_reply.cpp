/*
 * Parses the sync reply and service error bodies against fixed JSON shapes. parse_shaped checks a
 * body against a shape, and shaped_members returns the members in the order the shape lists them,
 * so each read function indexes m[i] by that order. Nested shapes cover the policy, the degraded
 * grants and each signal of the list. Any member that fails its typed read makes the whole reply
 * an error, while parse_error_dto turns every failure into nothing.
 */
#include "peer/mesh_sync_reply.hpp"

#include "core/util/json_shape.hpp"

namespace j4::peer {
namespace {

using core::json::Json;
using core::json::JsonMember;
using core::json::JsonShape;
using core::json::optional_text;
using core::json::optional_u64;
using core::json::parse_shaped;
using core::json::required_text;
using core::json::shaped_members;
using core::json::text_list;

// The member order here is the index order read_policy uses, so reordering it requires changing
// the m[i] reads to match.
constexpr JsonMember kPolicyMembers[] = {{"profile"}, {"grants"}, {"policyVersion"}, {"expiresAt"}};
constexpr JsonShape kPolicyShape{kPolicyMembers};

constexpr JsonMember kDegradedMembers[] = {{"grants"}};
constexpr JsonShape kDegradedShape{kDegradedMembers};

constexpr JsonMember kSignalMembers[] = {{"signalId"}, {"fromPeerId"}, {"kind"},     {"capability"},
                                         {"payload"},  {"createdAt"},  {"expiresAt"}};
constexpr JsonShape kSignalShape{kSignalMembers};

// signals is marked as a list, so each element is checked against the signal shape.
constexpr JsonMember kSyncMembers[] = {{"serverTime"},
                                       {"nextSyncInSeconds"},
                                       {"policy", &kPolicyShape},
                                       {"degraded", &kDegradedShape},
                                       {"signals", &kSignalShape, /*list=*/true}};
constexpr JsonShape kSyncShape{kSyncMembers};

constexpr JsonMember kErrorMembers[] = {{"error"}};
constexpr JsonShape kErrorShape{kErrorMembers};

// Unwraps a typed read into `out`, or returns its error from the caller.
#define J4_TAKE(out, read)                                          \
  do {                                                              \
    auto taken_ = (read);                                           \
    if (!taken_) return std::unexpected(std::move(taken_.error())); \
    out = std::move(*taken_);                                       \
  } while (false)

core::Result<PolicyDto> read_policy(const Json& value) {
  auto members = shaped_members(value, kPolicyShape, "\"policy\"");
  if (!members) return std::unexpected(std::move(members.error()));
  const auto& m = *members;
  PolicyDto policy;
  J4_TAKE(policy.profile, required_text(m[0], "profile"));
  J4_TAKE(policy.grants, text_list(m[1], "grants"));
  std::optional<std::uint64_t> version;
  // A missing policyVersion becomes 0, but an explicit null fails the read.
  J4_TAKE(version, optional_u64(m[2], "policyVersion", /*null_allowed=*/false));
  policy.policy_version = version.value_or(0);
  J4_TAKE(policy.expires_at, optional_text(m[3], "expiresAt"));
  return policy;
}

core::Result<DegradedDto> read_degraded(const Json& value) {
  auto members = shaped_members(value, kDegradedShape, "\"degraded\"");
  if (!members) return std::unexpected(std::move(members.error()));
  DegradedDto degraded;
  J4_TAKE(degraded.grants, text_list((*members)[0], "grants"));
  return degraded;
}

core::Result<SignalDto> read_signal(const Json& value) {
  auto members = shaped_members(value, kSignalShape, "a signal");
  if (!members) return std::unexpected(std::move(members.error()));
  const auto& m = *members;
  SignalDto signal;
  J4_TAKE(signal.signal_id, required_text(m[0], "signalId"));
  J4_TAKE(signal.from_peer_id, required_text(m[1], "fromPeerId"));
  J4_TAKE(signal.kind, required_text(m[2], "kind"));
  J4_TAKE(signal.capability, required_text(m[3], "capability"));
  // An absent payload leaves the field at its default, and a present one must read as text.
  if (m[4] != nullptr) J4_TAKE(signal.payload, required_text(m[4], "payload"));
  J4_TAKE(signal.created_at, optional_text(m[5], "createdAt"));
  J4_TAKE(signal.expires_at, optional_text(m[6], "expiresAt"));
  return signal;
}

core::Result<SyncResponseDto> read_sync_response(const Json& value) {
  auto members = shaped_members(value, kSyncShape, "the reply");
  if (!members) return std::unexpected(std::move(members.error()));
  const auto& m = *members;
  SyncResponseDto reply;
  J4_TAKE(reply.server_time, optional_text(m[0], "serverTime"));
  // nextSyncInSeconds may be null, unlike policyVersion.
  J4_TAKE(reply.next_sync_in_seconds,
          optional_u64(m[1], "nextSyncInSeconds", /*null_allowed=*/true));
  // policy and degraded that are absent or null both leave the field unset.
  if (m[2] != nullptr && !m[2]->is_null()) J4_TAKE(reply.policy, read_policy(*m[2]));
  if (m[3] != nullptr && !m[3]->is_null()) J4_TAKE(reply.degraded, read_degraded(*m[3]));
  if (m[4] != nullptr) {
    // A null "signals" also fails here, because null is not an array.
    if (!m[4]->is_array()) return core::fail("invalid type for \"signals\": expected an array");
    reply.signals.reserve(m[4]->size());
    for (const Json& item : *m[4]) {
      SignalDto signal;
      // One unreadable signal fails the whole reply rather than being skipped.
      J4_TAKE(signal, read_signal(item));
      reply.signals.push_back(std::move(signal));
    }
  }
  return reply;
}

#undef J4_TAKE

}  // namespace

core::Result<SyncResponseDto> parse_sync_response(std::string_view body) {
  auto value = parse_shaped(body, kSyncShape);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_sync_response(*value);
}

// Returns nothing when the body is not JSON of this shape or has no "error" text. The caller then
// falls back to "http_<status>".
std::optional<std::string> parse_error_dto(std::string_view body) {
  auto value = parse_shaped(body, kErrorShape);
  if (!value) return std::nullopt;
  auto members = shaped_members(*value, kErrorShape, "the error body");
  if (!members) return std::nullopt;
  auto error = optional_text((*members)[0], "error");
  if (!error) return std::nullopt;
  return std::move(*error);
}

}  // namespace j4::peer
