/*
 * Checks evaluate_grant against a table of policies, times and grants that reaches each refusal
 * code, the lease boundary, the 12-hour cap on how far ahead an expiry may lie and the extreme
 * clock values. It also checks that permitted_grants and next_permitted_grant filter by profile
 * alone, keep list order and consume the span as they go. Each table row carries a name, so a
 * failing row is reported by it.
 */
#include "core/mesh/mesh_policy.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace j4::core::mesh {
namespace {

constexpr Grant kSendAudio{Direction::Send, Capability::Audio};
constexpr Grant kReceiveAudio{Direction::Receive, Capability::Audio};
constexpr Grant kReceiveClipboard{Direction::Receive, Capability::Clipboard};
constexpr Grant kSendClipboard{Direction::Send, Capability::Clipboard};
constexpr Grant kSendInput{Direction::Send, Capability::Input};
constexpr Grant kSendScreen{Direction::Send, Capability::Screen};
constexpr Grant kReceiveScreen{Direction::Receive, Capability::Screen};

constexpr std::int64_t kExpiry = 1'000'000;
// kRunning is the last millisecond before kExpiry, so the lease runs; passing kExpiry itself as
// now makes it expired, since the lease needs now strictly before the expiry.
constexpr std::int64_t kRunning = kExpiry - 1;

// policy_version stays 0; the expiry defaults to kExpiry, so only the rows about the lease span or
// a reset name it.
MeshPolicy policy_of(IsolationProfile profile, std::vector<Grant> live,
                     std::vector<Grant> degraded = {}, std::int64_t expiry = kExpiry) {
  MeshPolicy policy;
  policy.live_grants = std::move(live);
  policy.degraded_grants = std::move(degraded);
  policy.lease_expires_at_ms = expiry;
  policy.profile = profile;
  return policy;
}

using Outcome = std::expected<void, MeshErrorCode>;
// A default-constructed expected<void> holds a value, which is the allowed outcome.
const Outcome kAllowed{};
Outcome refused(MeshErrorCode code) { return std::unexpected(code); }

TEST(EvaluateGrant, FollowsTheEvaluationTable) {
  using enum IsolationProfile;
  using enum MeshErrorCode;
  struct Case {
    const char* name;
    std::optional<MeshPolicy> policy;
    std::int64_t now;
    Grant grant;
    Outcome expected;
  };
  // In the span rows, now = kExpiry - kMaxLeaseSpanMs puts the expiry exactly 43,200,000 ms ahead,
  // which still runs, and one millisecond earlier puts it 43,200,001 ahead, so lease_running
  // returns false. With expiry at int64 max and now at int64 min, the gap of about 1.8e19 fits
  // only in the unsigned arithmetic lease_running uses. An expiry of 0 with now 0 is expired,
  // because now is not before it.
  const Case cases[] = {
      {"no policy, before any profile check", std::nullopt, kRunning, kReceiveClipboard,
       refused(NotPaired)},
      {"no policy, send audio", std::nullopt, kRunning, kSendAudio, refused(NotPaired)},
      {"capture_only denies a listed grant", policy_of(CaptureOnly, {kReceiveClipboard}), kRunning,
       kReceiveClipboard, refused(IsolationProfileDenies)},
      {"capture_only allows listed send audio", policy_of(CaptureOnly, {kSendAudio}), kRunning,
       kSendAudio, kAllowed},
      {"capture_only, send audio not listed", policy_of(CaptureOnly, {}), kRunning, kSendAudio,
       refused(CapabilityNotGranted)},
      {"remote_console allows listed send input", policy_of(RemoteConsole, {kSendInput}), kRunning,
       kSendInput, kAllowed},
      {"remote_console denies listed send screen",
       policy_of(RemoteConsole, {kSendScreen, kReceiveScreen}), kRunning, kSendScreen,
       refused(IsolationProfileDenies)},
      {"remote_console allows listed receive screen",
       policy_of(RemoteConsole, {kSendScreen, kReceiveScreen}), kRunning, kReceiveScreen, kAllowed},
      {"profile gate also applies after expiry", policy_of(CaptureOnly, {}, {kReceiveClipboard}),
       kExpiry, kReceiveClipboard, refused(IsolationProfileDenies)},
      {"open, running, listed", policy_of(Open, {kReceiveClipboard}), kRunning, kReceiveClipboard,
       kAllowed},
      {"open, running, only in degraded", policy_of(Open, {kSendAudio}, {kReceiveClipboard}),
       kRunning, kReceiveClipboard, refused(CapabilityNotGranted)},
      {"open, expiry equals now, live only", policy_of(Open, {kReceiveClipboard}), kExpiry,
       kReceiveClipboard, refused(PolicyExpired)},
      {"open, expired, in both lists", policy_of(Open, {kReceiveClipboard}, {kReceiveClipboard}),
       kExpiry, kReceiveClipboard, refused(PolicyExpired)},
      {"open, expired, degraded only and not send audio", policy_of(Open, {}, {kReceiveClipboard}),
       kExpiry + 5, kReceiveClipboard, refused(CapabilityNotGranted)},
      {"open, expired, send audio in degraded", policy_of(Open, {}, {kSendAudio}), kExpiry,
       kSendAudio, kAllowed},
      {"open, expired, send audio in live only", policy_of(Open, {kSendAudio}, {}), kExpiry,
       kSendAudio, refused(PolicyExpired)},
      {"open, expired, in neither list", policy_of(Open, {kSendClipboard}, {kSendAudio}), kExpiry,
       kReceiveAudio, refused(CapabilityNotGranted)},
      {"remote_console, expired, receive audio in degraded",
       policy_of(RemoteConsole, {kReceiveAudio}, {kReceiveAudio}), kExpiry, kReceiveAudio,
       refused(PolicyExpired)},
      {"expiry 0 after a reset means no lease", policy_of(Open, {kSendAudio}, {kSendAudio}, 0), 0,
       kSendAudio, kAllowed},
      {"expiry 0, live grant", policy_of(Open, {kSendClipboard}, {}, 0), 1, kSendClipboard,
       refused(PolicyExpired)},
      // A lease further ahead than a sync can grant: the clock was set back.
      {"expiry 12 h ahead still runs", policy_of(Open, {kSendClipboard}), kExpiry - kMaxLeaseSpanMs,
       kSendClipboard, kAllowed},
      {"expiry past 12 h ahead counts as expired", policy_of(Open, {kSendClipboard}),
       kExpiry - kMaxLeaseSpanMs - 1, kSendClipboard, refused(PolicyExpired)},
      {"past 12 h ahead, send audio from the degraded list",
       policy_of(Open, {kSendAudio}, {kSendAudio}, std::numeric_limits<std::int64_t>::max()),
       std::numeric_limits<std::int64_t>::min(), kSendAudio, kAllowed},
      {"past 12 h ahead, at the far ends of the clock",
       policy_of(Open, {kSendAudio}, {}, std::numeric_limits<std::int64_t>::max()),
       std::numeric_limits<std::int64_t>::min(), kSendAudio, refused(PolicyExpired)},
  };
  // The whole expected is compared, so a row fails both when allowed meets a refusal and when one
  // refusal code meets another.
  for (const auto& c : cases) {
    EXPECT_EQ(evaluate_grant(c.policy, c.now, c.grant.direction, c.grant.capability), c.expected)
        << c.name;
  }
}

TEST(PermittedGrants, YieldsOnlyWhatTheProfilePermitsInListOrder) {
  // kSendAudio appears twice, so the expectations show that duplicates are kept rather than
  // collapsed.
  const std::vector<Grant> listed{kSendScreen, kSendInput,     kReceiveClipboard,
                                  kSendAudio,  kReceiveScreen, kSendAudio};
  struct Case {
    IsolationProfile profile;
    std::vector<Grant> expected;
  };
  const Case cases[] = {
      {IsolationProfile::Open, listed},
      {IsolationProfile::CaptureOnly, {kSendAudio, kSendAudio}},
      {IsolationProfile::RemoteConsole, {kSendInput, kSendAudio, kReceiveScreen, kSendAudio}},
  };
  for (const auto& c : cases) {
    // The policy's grant lists are empty, because permitted_grants consults only the profile.
    EXPECT_EQ(permitted_grants(listed, policy_of(c.profile, {})), c.expected)
        << isolation_profile_name(c.profile);
  }
}

TEST(PermittedGrants, NextPermittedGrantConsumesUpToTheGrantItYields) {
  const std::vector<Grant> listed{kReceiveClipboard, kSendAudio, kSendInput};
  std::span<const Grant> rest = listed;
  const auto policy = policy_of(IsolationProfile::CaptureOnly, {});
  // kReceiveClipboard is skipped and kSendAudio yielded, which leaves only kSendInput, a grant
  // CaptureOnly does not permit.
  EXPECT_EQ(next_permitted_grant(rest, policy), kSendAudio);
  EXPECT_EQ(rest.size(), 1u);
  // The search that finds nothing still consumes the remaining kSendInput, so the span ends empty.
  EXPECT_EQ(next_permitted_grant(rest, policy), std::nullopt);
  EXPECT_TRUE(rest.empty());
  // A call on an already empty span yields nothing again.
  EXPECT_EQ(next_permitted_grant(rest, policy), std::nullopt);
}

}  // namespace
}  // namespace j4::core::mesh
