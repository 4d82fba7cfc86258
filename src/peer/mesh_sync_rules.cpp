/*
 * Applies a sync round's rules to an already parsed reply. It clamps the next interval, turns
 * service times into local deadlines, decides whether the reply's policy replaces the held one,
 * and lists refused signals with a reason. local_deadline is the shared step: decide_policy uses
 * it for the lease end and refused_signals for each signal's expiry, both measured from the same
 * reference time. Signal checks go through core::mesh::evaluate_grant against the policy passed
 * in.
 */
#include "peer/mesh_sync_rules.hpp"

#include <algorithm>

#include "core/util/rfc3339.hpp"
#include "core/util/text.hpp"

namespace j4::peer {
namespace {

using core::mesh::Capability;
using core::mesh::Direction;
using core::mesh::Grant;
using core::mesh::MeshErrorCode;
using core::mesh::MeshPolicy;

// decide_policy carries only this grant into degraded_grants; every other entry of the reply's
// degraded list is dropped.
constexpr Grant kSendAudio{Direction::Send, Capability::Audio};

// A linear membership test. decide_policy uses it to keep each grant once, at its first position.
bool holds(std::span<const Grant> grants, Grant grant) {
  return std::find(grants.begin(), grants.end(), grant) != grants.end();
}

// Which of two refusals of an "end" signal is kept.
int refusal_rank(MeshErrorCode code) {
  // A higher rank is the worse refusal. Any code not listed ranks 0, so two such codes tie and the
  // send refusal is kept.
  switch (code) {
    case MeshErrorCode::IsolationProfileDenies:
      return 3;
    case MeshErrorCode::PolicyExpired:
      return 2;
    case MeshErrorCode::CapabilityNotGranted:
      return 1;
    default:
      return 0;
  }
}

// Allowed, or the refusal of evaluate_grant for the signal's direction(s).
std::optional<MeshErrorCode> grant_refusal(const std::optional<MeshPolicy>& policy,
                                           std::int64_t now_ms, std::string_view kind,
                                           Capability capability) {
  // Flattens evaluate_grant's result to either no refusal or the refusing code.
  auto check = [&](Direction direction) -> std::optional<MeshErrorCode> {
    auto allowed = core::mesh::evaluate_grant(policy, now_ms, direction, capability);
    if (allowed) return std::nullopt;
    return allowed.error();
  };
  // An offer needs a receive grant and an answer a send grant. Any other kind reaching here is
  // treated as end, since refused_signals filters out unknown kinds first.
  if (kind == "offer") return check(Direction::Receive);
  if (kind == "answer") return check(Direction::Send);
  // "end"
  const auto send = check(Direction::Send);
  if (!send) return std::nullopt;
  const auto receive = check(Direction::Receive);
  if (!receive) return std::nullopt;
  // Strict greater-than keeps send's refusal on a tie. Example: send refused as
  // capability_not_granted (rank 1) and receive as isolation_profile_denies (rank 3) yields
  // isolation_profile_denies.
  return refusal_rank(*receive) > refusal_rank(*send) ? receive : send;
}

}  // namespace

std::chrono::seconds next_sync_interval(std::optional<std::uint64_t> seconds) {
  if (!seconds) return kDefaultSyncInterval;
  const auto limit = static_cast<std::uint64_t>(kMaxSyncInterval.count());
  // The clamp runs in uint64 before the value becomes a signed duration, so even the largest
  // uint64 ends as 300 s. Likewise 0 gives 1 s and 86400 gives 300 s.
  return std::chrono::seconds(std::clamp<std::uint64_t>(*seconds, 1, limit));
}

std::int64_t local_deadline(std::int64_t now_ms, std::int64_t reference_ms,
                            const std::optional<std::string>& at) {
  // An absent or unparsable time gives now_ms, a deadline already reached under a now >= deadline
  // comparison.
  if (!at) return now_ms;
  // Example: a target one hour after the reference gives now_ms + 3,600,000. A target before the
  // reference clamps to now_ms, and one two days ahead to now_ms + kMaxLeaseSpanMs.
  const auto target = core::parse_rfc3339_ms(*at);
  if (!target) return now_ms;
  // Both times lie within years 0 to 9999, so the difference cannot overflow.
  return now_ms + std::clamp<std::int64_t>(*target - reference_ms, 0, kMaxLeaseSpanMs);
}

PolicyDecision decide_policy(const std::optional<PolicyDto>& reply, std::span<const Grant> degraded,
                             const std::optional<MeshPolicy>& held,
                             core::mesh::IsolationProfile peer_profile, std::int64_t now_ms,
                             std::int64_t reference_ms) {
  // With no policy in the reply, the decision is empty: no policy to take and no refusal.
  if (!reply) return {};
  const auto profile = core::mesh::parse_isolation_profile(reply->profile);
  // The profile text must parse exactly; the tests expect "Open" with a capital letter to be
  // refused here.
  if (!profile) return {std::nullopt, MeshErrorCode::IsolationProfileDenies};
  // This comes before the peer-profile rule, so a stale reply reports policy_stale even when its
  // profile would also be denied. An equal version passes. With no held policy, any version, 0
  // included, is accepted.
  if (held && reply->policy_version < held->policy_version) {
    return {std::nullopt, MeshErrorCode::PolicyStale};
  }
  // An open peer takes any known profile; every other peer takes only its own.
  if (peer_profile != core::mesh::IsolationProfile::Open && peer_profile != *profile) {
    return {std::nullopt, MeshErrorCode::IsolationProfileDenies};
  }

  MeshPolicy policy;
  policy.profile = *profile;
  policy.policy_version = reply->policy_version;
  // Each grant the profile permits is kept once, at its first position. Example: audio:send,
  // audio:send, clipboard:receive gives two live grants.
  for (const Grant grant : core::mesh::parse_grant_list(reply->grants)) {
    if (core::mesh::profile_permits(*profile, grant) && !holds(policy.live_grants, grant)) {
      policy.live_grants.push_back(grant);
    }
  }
  // (send, audio) is degraded only when it is both live and in the reply's degraded list.
  if (holds(policy.live_grants, kSendAudio) && holds(degraded, kSendAudio)) {
    policy.degraded_grants.push_back(kSendAudio);
  }
  // A reply without expiresAt gets a lease ending at now_ms.
  policy.lease_expires_at_ms = local_deadline(now_ms, reference_ms, reply->expires_at);
  return {std::move(policy), std::nullopt};
}

SignalRefusals refused_signals(std::span<const SignalDto> signals,
                               const std::optional<MeshPolicy>& policy, std::int64_t now_ms,
                               std::int64_t reference_ms) {
  SignalRefusals refused;
  auto refuse = [&](const SignalDto& signal, MeshErrorCode code) {
    // Past kMaxRefusedSignals only the count grows, so the kept list stays bounded however many
    // signals arrive. Ids are shortened before they are stored.
    if (refused.kept.size() < kMaxRefusedSignals) {
      refused.kept.push_back({core::shortened_text(signal.signal_id, kMaxKeptSignalIdBytes),
                              std::string(core::mesh::mesh_error_code_name(code))});
    } else {
      ++refused.omitted;
    }
  };
  for (const SignalDto& signal : signals) {
    // Unknown kinds and capabilities are refused before any policy check, so they report
    // peer_capability_mismatch even when no policy is held.
    const bool known_kind =
        signal.kind == "offer" || signal.kind == "answer" || signal.kind == "end";
    const auto capability = core::mesh::parse_capability(signal.capability);
    if (!known_kind || !capability) {
      refuse(signal, MeshErrorCode::PeerCapabilityMismatch);
      continue;
    }
    // Grant checks run before the expiry check. A signal that is both not allowed and expired
    // therefore reports the grant refusal.
    if (auto refusal = grant_refusal(policy, now_ms, signal.kind, *capability)) {
      refuse(signal, *refusal);
      continue;
    }
    // A deadline equal to now counts as expired. An absent or unreadable expiry yields now_ms, so
    // such a signal is refused here.
    if (now_ms >= local_deadline(now_ms, reference_ms, signal.expires_at)) {
      refuse(signal, MeshErrorCode::SignalExpired);
      continue;
    }
    // A clipboard signal that passes every check leaves no entry. Any other capability is refused
    // as not_implemented_yet.
    if (*capability != Capability::Clipboard) refuse(signal, MeshErrorCode::NotImplementedYet);
    // An accepted clipboard signal has nothing to go to yet: the direct link is
    // reported unavailable by every status.
  }
  return refused;
}

}  // namespace j4::peer
