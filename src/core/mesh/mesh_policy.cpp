/*
 * Decides whether a grant, a direction and capability pair, may flow under a peer's mesh policy,
 * and filters grant lists through the policy's isolation profile. next_permitted_grant consumes a
 * span one grant at a time and permitted_grants drains a span through it into a vector.
 * evaluate_grant checks, in order, that a policy exists, that the profile permits the grant, then
 * the live or the degraded list, chosen by whether the lease runs at the time the caller passes.
 */
#include "core/mesh/mesh_policy.hpp"

#include <algorithm>

namespace j4::core::mesh {
namespace {

// Linear search; a grant listed twice counts the same as once.
bool holds(const std::vector<Grant>& grants, Grant grant) {
  return std::find(grants.begin(), grants.end(), grant) != grants.end();
}

}  // namespace

std::optional<Grant> next_permitted_grant(std::span<const Grant>& rest, const MeshPolicy& policy) {
  while (!rest.empty()) {
    const Grant grant = rest.front();
    // The span is advanced before the profile check, so on return it starts just after the yielded
    // grant, or is empty.
    rest = rest.subspan(1);
    if (profile_permits(policy.profile, grant)) return grant;
  }
  return std::nullopt;
}

std::vector<Grant> permitted_grants(std::span<const Grant> grants, const MeshPolicy& policy) {
  std::vector<Grant> out;
  while (auto grant = next_permitted_grant(grants, policy)) out.push_back(*grant);
  return out;
}

std::expected<void, MeshErrorCode> evaluate_grant(const std::optional<MeshPolicy>& policy,
                                                  std::int64_t now_ms, Direction direction,
                                                  Capability capability) {
  if (!policy) return std::unexpected(MeshErrorCode::NotPaired);
  const Grant grant{direction, capability};
  // The profile gate applies whether or not the lease runs.
  if (!profile_permits(policy->profile, grant)) {
    return std::unexpected(MeshErrorCode::IsolationProfileDenies);
  }
  if (policy->lease_running(now_ms)) {
    if (holds(policy->live_grants, grant)) return {};
    return std::unexpected(MeshErrorCode::CapabilityNotGranted);
  }
  // After expiry the peer counts as capture_only, whatever its stored profile.
  const Grant send_audio{Direction::Send, Capability::Audio};
  // Only (send, audio) can survive expiry; any other grant in degraded_grants falls through to the
  // checks below.
  if (grant == send_audio && holds(policy->degraded_grants, grant)) return {};
  // PolicyExpired only tells the caller the grant was live before expiry; a grant in neither list
  // gets CapabilityNotGranted.
  if (holds(policy->live_grants, grant)) return std::unexpected(MeshErrorCode::PolicyExpired);
  return std::unexpected(MeshErrorCode::CapabilityNotGranted);
}

}  // namespace j4::core::mesh
