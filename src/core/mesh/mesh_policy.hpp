#pragma once
// The sharing policy in force and the rule that decides whether a capability
// may flow in a direction now. Pure: the caller passes the time.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/mesh/grant.hpp"
#include "core/mesh/isolation_profile.hpp"
#include "core/mesh/mesh_error.hpp"

namespace j4::core::mesh {

// Longest a lease may run ahead of the local clock: 12 hours. Leases are
// stored as local instants, so a clock set back would otherwise stretch one.
inline constexpr std::int64_t kMaxLeaseSpanMs = 43'200'000;

struct MeshPolicy {
  // The grants while the lease runs, in the order received or stored.
  std::vector<Grant> live_grants;
  // The grants that survive the lease expiring.
  std::vector<Grant> degraded_grants;
  // The service's version of this policy.
  std::uint64_t policy_version = 0;
  // Unix milliseconds; the lease runs while now is strictly before it and at
  // most kMaxLeaseSpanMs ahead of now (further ahead, it counts as expired).
  std::int64_t lease_expires_at_ms = 0;
  IsolationProfile profile = IsolationProfile::CaptureOnly;

  bool lease_running(std::int64_t now_ms) const {
    if (now_ms >= lease_expires_at_ms) return false;
    // Exact in unsigned arithmetic, since the expiry lies after now.
    const std::uint64_t ahead =
        static_cast<std::uint64_t>(lease_expires_at_ms) - static_cast<std::uint64_t>(now_ms);
    return ahead <= static_cast<std::uint64_t>(kMaxLeaseSpanMs);
  }

  friend bool operator==(const MeshPolicy&, const MeshPolicy&) = default;
};

// Takes grants off the front of `rest` until one that the policy's profile
// permits, and returns it; nothing once `rest` is used up (then `rest` is empty).
std::optional<Grant> next_permitted_grant(std::span<const Grant>& rest, const MeshPolicy& policy);

// Every grant of `grants` that the policy's profile permits, in list order.
std::vector<Grant> permitted_grants(std::span<const Grant> grants, const MeshPolicy& policy);

// Whether (direction, capability) may flow at `now_ms` under `policy` (nothing
// when the peer holds no policy). Fails with not_paired without a policy,
// isolation_profile_denies when the profile never permits the grant,
// capability_not_granted when the list in force lacks it, and policy_expired
// when only the expired live list held it. After expiry only (send, audio) can
// be allowed, and only from the degraded list.
std::expected<void, MeshErrorCode> evaluate_grant(const std::optional<MeshPolicy>& policy,
                                                  std::int64_t now_ms, Direction direction,
                                                  Capability capability);

}  // namespace j4::core::mesh
