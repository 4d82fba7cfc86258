#pragma once
// The decisions a sync round takes from a readable reply: the next interval,
// whether the reply's policy is taken, and which signals are refused. Pure:
// the caller passes the times.
//
// Times the service names are read against a reference time (its "serverTime"
// when it sent one, else the local clock) and turned into local instants as
// now plus the span from the reference, clamped to 0..12 hours, so that a
// service clock that is off does not move local deadlines.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/mesh/grant.hpp"
#include "core/mesh/isolation_profile.hpp"
#include "core/mesh/mesh_error.hpp"
#include "core/mesh/mesh_policy.hpp"
#include "core/mesh_worker/mesh_messages.hpp"
#include "peer/mesh_sync_reply.hpp"

namespace j4::peer {

inline constexpr std::chrono::seconds kDefaultSyncInterval{60};
inline constexpr std::chrono::seconds kMaxSyncInterval{300};
// Longest span a service time may put a local deadline ahead: 12 hours.
using core::mesh::kMaxLeaseSpanMs;

// The reply's "nextSyncInSeconds", else 60 s; 0 becomes 1 s, above 300 s 300 s.
std::chrono::seconds next_sync_interval(std::optional<std::uint64_t> seconds);

// now_ms + the span from reference_ms to the RFC 3339 time `at`, clamped to
// 0..kMaxLeaseSpanMs; now_ms when `at` is absent or does not parse.
std::int64_t local_deadline(std::int64_t now_ms, std::int64_t reference_ms,
                            const std::optional<std::string>& at);

struct PolicyDecision {
  std::optional<core::mesh::MeshPolicy> policy;      // the policy to take, if any
  std::optional<core::mesh::MeshErrorCode> refusal;  // why the reply's policy was refused
};

// Whether the reply's policy replaces the held one. Refused with
// isolation_profile_denies when its profile text is unknown or the peer is not
// open and holds another profile, with policy_stale when its version is below
// the held one's (an equal version is taken). A taken policy keeps the live
// grants its profile permits, first occurrence of each, in order; its degraded
// grants are (send, audio) alone when both the live grants and `degraded` hold
// it; its lease ends at local_deadline of "expiresAt".
PolicyDecision decide_policy(const std::optional<PolicyDto>& reply,
                             std::span<const core::mesh::Grant> degraded,
                             const std::optional<core::mesh::MeshPolicy>& held,
                             core::mesh::IsolationProfile peer_profile, std::int64_t now_ms,
                             std::int64_t reference_ms);

// Most refused signals a round keeps by name; the rest are only counted.
inline constexpr std::size_t kMaxRefusedSignals = 32;
// The most of a refused signal's id that is kept (shortened_text): the id is
// the service's text, shown on the Mesh screen.
inline constexpr std::size_t kMaxKeptSignalIdBytes = 128;

struct SignalRefusals {
  // The first kMaxRefusedSignals, their ids cut to kMaxKeptSignalIdBytes.
  std::vector<core::mesh_worker::RefusedSignal> kept;
  std::size_t omitted = 0;  // refused after those
};

// The signals refused under `policy`, in reply order. "offer" is evaluated as
// receive, "answer" as send, "end" as both (allowed when either is; else the
// worse refusal, send's on a tie); another kind or an unknown capability is
// peer_capability_mismatch. A signal that passes needs a live expiry
// (signal_expired), and only clipboard signals are taken (not_implemented_yet).
SignalRefusals refused_signals(std::span<const SignalDto> signals,
                               const std::optional<core::mesh::MeshPolicy>& policy,
                               std::int64_t now_ms, std::int64_t reference_ms);

}  // namespace j4::peer
