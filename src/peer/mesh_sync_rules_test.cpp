/*
 * Drives the pure sync rules with fixed clocks, the local one a day behind the service's, so a
 * deadline measured from the wrong clock lands a day off. It covers the interval clamp, the
 * conversion of service times to local deadlines, which reply policies are taken and what they
 * keep, each signal rule as a one-signal round, and the order and cap of refusal lists. The
 * helpers policy_dto, held_policy, signal and policy_with fill in defaults, so each case changes
 * only what it checks.
 */
#include "peer/mesh_sync_rules.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace j4::peer {
namespace {

using core::mesh::Capability;
using core::mesh::Direction;
using core::mesh::Grant;
using core::mesh::IsolationProfile;
using core::mesh::MeshErrorCode;
using core::mesh::MeshPolicy;
using RefusedSignal = core::mesh_worker::RefusedSignal;

// These grants are spelled as Direction and Capability pairs so they can be compared with the
// parsed grant lists.
constexpr Grant kSendAudio{Direction::Send, Capability::Audio};
constexpr Grant kReceiveAudio{Direction::Receive, Capability::Audio};
constexpr Grant kReceiveClipboard{Direction::Receive, Capability::Clipboard};
constexpr Grant kSendClipboard{Direction::Send, Capability::Clipboard};

// 2024-03-09T07:05:00Z: the service's clock in these cases.
constexpr std::int64_t kRulesServer = 1709967900000;
// The local clock, a day behind the service's.
constexpr std::int64_t kRulesNow = kRulesServer - 86'400'000;
// One hour in milliseconds, the unit of every deadline here.
constexpr std::int64_t kRulesHour = 3'600'000;

TEST(SyncRules, TheNextIntervalIsClampedToOneToThreeHundredSeconds) {
  using std::chrono::seconds;
  const struct {
    std::optional<std::uint64_t> given;
    seconds interval;
  } cases[] = {
      {std::nullopt, seconds(60)},
      {0, seconds(1)},
      {1, seconds(1)},
      {45, seconds(45)},
      {300, seconds(300)},
      {301, seconds(300)},
      {86400, seconds(300)},
      {std::numeric_limits<std::uint64_t>::max(), seconds(300)},
  };
  for (const auto& c : cases) {
    // value_or(999999) only labels the absent case in failure output.
    EXPECT_EQ(next_sync_interval(c.given), c.interval) << c.given.value_or(999999);
  }
}

// Each expected deadline is kRulesNow plus the span from the reference, never the absolute service
// time. One hour ahead gives kRulesNow + 3,600,000, two days ahead is capped at twelve hours, and
// a past or equal time gives kRulesNow. The last case uses kRulesNow as the reference, so a time
// thirty seconds after it gives kRulesNow + 30,000.
TEST(SyncRules, ServiceTimesBecomeLocalDeadlinesWithinTwelveHours) {
  const struct {
    std::optional<std::string> at;
    std::int64_t reference;
    std::int64_t deadline;
  } cases[] = {
      {"2024-03-09T08:05:00Z", kRulesServer, kRulesNow + kRulesHour},
      {"2024-03-11T07:05:00Z", kRulesServer, kRulesNow + 12 * kRulesHour},  // two days ahead
      {"2024-03-09T06:05:00Z", kRulesServer, kRulesNow},                    // already past
      {"2024-03-09T07:05:00Z", kRulesServer, kRulesNow},
      {std::nullopt, kRulesServer, kRulesNow},
      {"not a time", kRulesServer, kRulesNow},
      // Without a server time the span is measured from the local clock.
      {"2024-03-08T07:05:30Z", kRulesNow, kRulesNow + 30'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_deadline(kRulesNow, c.reference, c.at), c.deadline) << c.at.value_or("(none)");
  }
}

// The default expiry is one hour past kRulesServer, so a taken policy's lease ends at kRulesNow +
// kRulesHour.
PolicyDto policy_dto(std::string profile, std::vector<std::string> grants, std::uint64_t version,
                     std::optional<std::string> expires = "2024-03-09T08:05:00Z") {
  return PolicyDto{std::move(profile), std::move(grants), version, std::move(expires)};
}

// decide_policy reads only policy_version from a held policy, so the other fields just make it a
// complete value.
MeshPolicy held_policy(std::uint64_t version) {
  MeshPolicy policy;
  policy.policy_version = version;
  policy.profile = IsolationProfile::Open;
  policy.live_grants = {kSendClipboard};
  policy.lease_expires_at_ms = kRulesNow + kRulesHour;
  return policy;
}

// The name "stale wins over the profile check" pins the order of checks in decide_policy: the
// version is compared before the peer profile.
TEST(SyncRules, WhichPolicyIsTaken) {
  const struct {
    const char* name;
    std::optional<PolicyDto> reply;
    std::optional<MeshPolicy> held;
    IsolationProfile peer;
    std::optional<MeshErrorCode> refusal;
    bool taken;
  } cases[] = {
      {"no policy in the reply", std::nullopt, held_policy(3), IsolationProfile::Open, std::nullopt,
       false},
      {"unknown profile", policy_dto("Open", {}, 5), std::nullopt, IsolationProfile::Open,
       MeshErrorCode::IsolationProfileDenies, false},
      {"older version", policy_dto("open", {}, 2), held_policy(3), IsolationProfile::Open,
       MeshErrorCode::PolicyStale, false},
      {"same version", policy_dto("open", {}, 3), held_policy(3), IsolationProfile::Open,
       std::nullopt, true},
      {"newer version", policy_dto("open", {}, 4), held_policy(3), IsolationProfile::Open,
       std::nullopt, true},
      {"first policy at version 0", policy_dto("open", {}, 0), std::nullopt, IsolationProfile::Open,
       std::nullopt, true},
      {"sealed peer offered open", policy_dto("open", {}, 4), std::nullopt,
       IsolationProfile::CaptureOnly, MeshErrorCode::IsolationProfileDenies, false},
      {"sealed peer offered its own profile", policy_dto("capture_only", {}, 4), std::nullopt,
       IsolationProfile::CaptureOnly, std::nullopt, true},
      {"open peer offered remote_console", policy_dto("remote_console", {}, 4), std::nullopt,
       IsolationProfile::Open, std::nullopt, true},
      {"stale wins over the profile check", policy_dto("open", {}, 1), held_policy(3),
       IsolationProfile::CaptureOnly, MeshErrorCode::PolicyStale, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The degraded list is empty, so these cases concern only whether a policy is taken and which
    // refusal comes back.
    const auto decision = decide_policy(c.reply, {}, c.held, c.peer, kRulesNow, kRulesServer);
    EXPECT_EQ(decision.refusal, c.refusal);
    EXPECT_EQ(decision.policy.has_value(), c.taken);
  }
}

// The repeated audio:send is kept once and "bogus" yields nothing. Although receive-clipboard is
// both live and in the degraded list, only send-audio becomes degraded.
TEST(SyncRules, ATakenPolicyKeepsWhatItsProfilePermitsOnceEach) {
  const std::vector<Grant> degraded = {kSendAudio, kReceiveClipboard};
  auto decision = decide_policy(
      policy_dto("open", {"audio:send", "audio:send", "clipboard:receive", "bogus"}, 7), degraded,
      std::nullopt, IsolationProfile::Open, kRulesNow, kRulesServer);
  ASSERT_TRUE(decision.policy);
  EXPECT_EQ(decision.policy->live_grants, (std::vector<Grant>{kSendAudio, kReceiveClipboard}));
  EXPECT_EQ(decision.policy->degraded_grants, std::vector<Grant>{kSendAudio});
  EXPECT_EQ(decision.policy->policy_version, 7u);
  EXPECT_EQ(decision.policy->profile, IsolationProfile::Open);
  EXPECT_EQ(decision.policy->lease_expires_at_ms, kRulesNow + kRulesHour);

  // Under remote_console, clipboard:send and screen:send are dropped. The four grants that survive
  // keep their reply order.
  auto console = decide_policy(policy_dto("remote_console",
                                          {"clipboard:send", "screen:receive", "audio:receive",
                                           "input:send", "audio:send", "screen:send"},
                                          7),
                               {}, std::nullopt, IsolationProfile::Open, kRulesNow, kRulesServer);
  ASSERT_TRUE(console.policy);
  EXPECT_EQ(console.policy->live_grants,
            (std::vector<Grant>{{Direction::Receive, Capability::Screen},
                                kReceiveAudio,
                                {Direction::Send, Capability::Input},
                                kSendAudio}));
  EXPECT_TRUE(console.policy->degraded_grants.empty());  // no degraded list in the reply
}

TEST(SyncRules, DegradedAudioNeedsTheLiveGrantToo) {
  // Audio is listed as degraded, but the reply's live grants lack audio:send, so nothing is
  // degraded.
  auto decision = decide_policy(policy_dto("open", {"clipboard:send"}, 1), {{kSendAudio}},
                                std::nullopt, IsolationProfile::Open, kRulesNow, kRulesServer);
  ASSERT_TRUE(decision.policy);
  EXPECT_TRUE(decision.policy->degraded_grants.empty());
}

TEST(SyncRules, WithoutAnExpiryTheLeaseDoesNotRun) {
  auto decision = decide_policy(policy_dto("open", {"audio:send"}, 1, std::nullopt), {},
                                std::nullopt, IsolationProfile::Open, kRulesNow, kRulesServer);
  ASSERT_TRUE(decision.policy);
  // With no expiry, the lease ends at kRulesNow; the policy is still taken, but its lease is not
  // running at that instant.
  EXPECT_EQ(decision.policy->lease_expires_at_ms, kRulesNow);
  EXPECT_FALSE(decision.policy->lease_running(kRulesNow));
}

// Every signal comes from p2. The default expiry is one minute past kRulesServer, so measured from
// that reference it is still live at kRulesNow.
SignalDto signal(std::string id, std::string kind, std::string capability,
                 std::optional<std::string> expires = "2024-03-09T07:06:00Z") {
  SignalDto s;
  s.signal_id = std::move(id);
  s.from_peer_id = "p2";
  s.kind = std::move(kind);
  s.capability = std::move(capability);
  s.expires_at = std::move(expires);
  return s;
}

// The lease ends an hour ahead by default; passing kRulesNow makes it already ended.
MeshPolicy policy_with(IsolationProfile profile, std::vector<Grant> live,
                       std::int64_t lease_end = kRulesNow + kRulesHour) {
  MeshPolicy policy;
  policy.profile = profile;
  policy.live_grants = std::move(live);
  policy.lease_expires_at_ms = lease_end;
  return policy;
}

// Each case is a one-signal round measured against the service's time. The expected text is the
// refusal code's name, or nothing for an accepted clipboard signal. The expired policy's lease
// ends exactly at kRulesNow. The last policy's lease sits one millisecond past the twelve-hour
// span, which the case expects to be refused as policy_expired.
TEST(SyncRules, EachSignalRule) {
  const MeshPolicy open_clipboard =
      policy_with(IsolationProfile::Open, {kReceiveClipboard, kSendAudio, kReceiveAudio});
  const MeshPolicy capture_only = policy_with(IsolationProfile::CaptureOnly, {kSendAudio});
  const MeshPolicy expired = policy_with(IsolationProfile::Open, {kReceiveClipboard}, kRulesNow);
  const struct {
    const char* name;
    SignalDto signal;
    std::optional<MeshPolicy> policy;
    std::optional<std::string> refusal;
  } cases[] = {
      {"allowed clipboard offer", signal("s", "offer", "clipboard"), open_clipboard, std::nullopt},
      {"offer is evaluated as receive", signal("s", "offer", "audio"), capture_only,
       "isolation_profile_denies"},
      {"answer is evaluated as send", signal("s", "answer", "clipboard"), open_clipboard,
       "capability_not_granted"},
      {"end passes when send is allowed", signal("s", "end", "audio"), capture_only,
       "not_implemented_yet"},
      {"end keeps the worse refusal", signal("s", "end", "clipboard"), capture_only,
       "isolation_profile_denies"},
      {"end after expiry: policy_expired beats capability_not_granted",
       signal("s", "end", "clipboard"), expired, "policy_expired"},
      {"unknown kind", signal("s", "ping", "clipboard"), open_clipboard,
       "peer_capability_mismatch"},
      {"unknown capability", signal("s", "offer", "printer"), open_clipboard,
       "peer_capability_mismatch"},
      {"no policy", signal("s", "offer", "clipboard"), std::nullopt, "not_paired"},
      {"no expiry", signal("s", "offer", "clipboard", std::nullopt), open_clipboard,
       "signal_expired"},
      {"unreadable expiry", signal("s", "offer", "clipboard", "soon"), open_clipboard,
       "signal_expired"},
      {"expired by the server's clock", signal("s", "offer", "clipboard", "2024-03-09T07:04:59Z"),
       open_clipboard, "signal_expired"},
      {"expiring right now", signal("s", "offer", "clipboard", "2024-03-09T07:05:00Z"),
       open_clipboard, "signal_expired"},
      {"allowed audio with a live expiry", signal("s", "offer", "audio"), open_clipboard,
       "not_implemented_yet"},
      // The local clock was set back after the lease was taken.
      {"a lease more than 12 h ahead", signal("s", "offer", "clipboard"),
       policy_with(IsolationProfile::Open, {kReceiveClipboard}, kRulesNow + 12 * kRulesHour + 1),
       "policy_expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SignalDto> signals{c.signal};
    const auto refused = refused_signals(signals, c.policy, kRulesNow, kRulesServer);
    // A single signal never reaches the cap, so no case may have anything omitted.
    EXPECT_EQ(refused.omitted, 0u);
    if (c.refusal) {
      EXPECT_EQ(refused.kept, (std::vector<RefusedSignal>{{"s", *c.refusal}}));
    } else {
      EXPECT_TRUE(refused.kept.empty());
    }
  }
}

TEST(SyncRules, RefusalsKeepTheReplyOrder) {
  const std::vector<SignalDto> signals{signal("a", "offer", "audio"),
                                       signal("b", "offer", "clipboard"),
                                       signal("c", "x", "clipboard")};
  const auto policy = policy_with(IsolationProfile::Open, {kReceiveClipboard, kReceiveAudio});
  // Signal b is an allowed clipboard offer and leaves no entry, so a and c remain in reply order.
  EXPECT_EQ(refused_signals(signals, policy, kRulesNow, kRulesServer).kept,
            (std::vector<RefusedSignal>{{"a", "not_implemented_yet"},
                                        {"c", "peer_capability_mismatch"}}));
}

TEST(SyncRules, OnlyTheFirstRefusalsAreKeptAndTheRestCounted) {
  const auto policy = policy_with(IsolationProfile::Open, {kReceiveClipboard});
  const std::size_t extra = 1000;
  std::vector<SignalDto> signals;
  // Unknown-kind and accepted signals alternate. The first 32 refusals are ids 0 to 31, the
  // remaining 1000 refusals go to omitted, and the 1032 accepted signals change neither.
  for (std::size_t i = 0; i < kMaxRefusedSignals + extra; ++i) {
    signals.push_back(signal(std::to_string(i), "x", "clipboard"));
    // Accepted signals among them are neither kept nor counted.
    signals.push_back(signal("ok", "offer", "clipboard"));
  }
  const auto refused = refused_signals(signals, policy, kRulesNow, kRulesServer);
  ASSERT_EQ(refused.kept.size(), kMaxRefusedSignals);
  EXPECT_EQ(refused.kept.front(), (RefusedSignal{"0", "peer_capability_mismatch"}));
  EXPECT_EQ(refused.kept.back().signal_id, std::to_string(kMaxRefusedSignals - 1));
  EXPECT_EQ(refused.omitted, extra);

  // Cutting to 64 signals leaves exactly 32 refusals, which fill kept without overflowing it, so
  // nothing is omitted.
  signals.resize(2 * kMaxRefusedSignals);
  EXPECT_EQ(refused_signals(signals, policy, kRulesNow, kRulesServer).omitted, 0u);
}

}  // namespace
}  // namespace j4::peer
