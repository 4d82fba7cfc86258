/*
 * Drives sync_mesh_policy against the fixture's loopback mesh service, mesh_. Each test stores a
 * peer row and credential, opens a MeshWorkerState over the fixture database, queues replies and
 * runs one or more rounds. It then checks the request that was sent, the state fields (last_error,
 * sync_interval, policy, refused signals, last_sync_ms), the stored rows, grants and secrets, and
 * the Failure events and log lines. The state sits in an optional, so a test can drop it and
 * reopen from the database, which stands for a restart.
 */
#include "peer/mesh_sync.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "core/mesh_worker/mesh_runtime.hpp"
#include "core/util/text.hpp"
#include "peer/mesh_sync_rules.hpp"
#include "peer/mesh_worker_test_support.hpp"
#include "testing/loopback_ports.hpp"
#include "testing/recording_logger.hpp"

namespace j4::peer {
namespace {

namespace mw = core::mesh_worker;
using core::mesh::Capability;
using core::mesh::Direction;
using core::mesh::Grant;
using core::mesh::IsolationProfile;
using j4::testing::RecordingLogger;
using j4::testing::Reply;
using testing::kHour;
using testing::kNow;
using testing::peer_token;
using testing::StoredPeer;

class MeshSyncTest : public testing::MeshWorkerFixture {
 protected:
  // Makes a fresh event channel on every call, so failures() sees only events sent since this
  // open. Returns a reference into state_ that lasts until the next open() or reset().
  MeshWorkerState& open() {
    auto [events_tx, events_rx] = core::make_channel<mw::MeshWorkerEvent>();
    events_ = std::move(events_rx);
    auto opened = open_mesh_worker_state(std::move(events_tx), database_, setup());
    // gtest evaluates the streamed text only when the expectation fails, so error() is read only
    // when opening failed.
    EXPECT_TRUE(opened) << opened.error().display();
    state_.emplace(std::move(*opened));
    return *state_;
  }

  // A paired, active, open peer "peer-1" with its credential.
  MeshWorkerState& open_paired(StoredPeer peer = {}) {
    store_peer(peer);
    // The credential is keyed and built from the trimmed id, so a stored id with surrounding
    // blanks still pairs with its token.
    const std::string id(core::trim(peer.peer_id));
    store_token(id, peer_token(id));
    return open();
  }

  // The failure texts the round sent the UI.
  std::vector<std::string> failures() {
    std::vector<std::string> out;
    // Drains without blocking and stops once the queue is empty, so each event is returned at most
    // once.
    while (auto event = events_.try_recv()) {
      // Other event kinds, such as status snapshots, are skipped.
      if (auto* failure = std::get_if<mw::mesh_event::Failure>(&*event))
        out.push_back(failure->text);
    }
    return out;
  }

  // Empty until open(); tests reset it to close the state before reopening from the stored row.
  std::optional<MeshWorkerState> state_;
  // The receiving end from the most recent open(); earlier channels are dropped with it.
  core::Receiver<mw::MeshWorkerEvent> events_;
};

TEST_F(MeshSyncTest, TheRequestCarriesTheLinkStateTheHeldVersionAndTheTrimmedCredential) {
  // The base URL ends in three slashes and the id in a blank, yet the request below has a
  // single-slash path ending in the bare id.
  store_peer(StoredPeer().at(mesh_.base_url() + "///").named("peer-1 ").leased(4, kNow + kHour));
  // Stored under the untrimmed id, with blanks and a newline around it; the header must carry only
  // the trimmed token.
  store_token("peer-1 ", "  " + peer_token("peer-1") + "\n");
  auto& state = open();
  // Set directly, as SetLinkState does before its round.
  state.link_state = mw::MeshLinkState::Foreground;
  sync_mesh_policy(state);

  ASSERT_EQ(mesh_.sync_count(), 1u);
  const auto request = mesh_.sync_requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/public/v1/mesh/sync/peer-1");
  EXPECT_EQ(request.header("x-j4-peer-token"), peer_token("peer-1"));
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("accept"), "application/json");
  // The exact body: the link state in lower case, and the held lease version 4 as
  // knownPolicyVersion.
  EXPECT_EQ(request.body, R"({"state":"foreground","knownPolicyVersion":4})");
  EXPECT_EQ(state.last_error, std::nullopt);
}

TEST_F(MeshSyncTest, WithoutAPolicyTheKnownVersionIsZero) {
  auto& state = open_paired();
  sync_mesh_policy(state);
  // A freshly opened state is in the background, and with no stored lease the held version is sent
  // as 0.
  EXPECT_EQ(mesh_.sync_requests().at(0).body, R"({"state":"background","knownPolicyVersion":0})");
}

TEST_F(MeshSyncTest, AnEmptyReplyLeavesNoPolicyAndMarksTheSync) {
  auto& state = open_paired();
  // Preset values the round must overwrite: a 5-second interval and an earlier error.
  state.sync_interval = std::chrono::seconds(5);
  state.last_error = "mesh_unreachable";
  sync_mesh_policy(state);
  EXPECT_FALSE(state.policy);
  EXPECT_TRUE(state.refused_signals.empty());
  // With no nextSyncInSeconds in the reply, the interval goes back to the 60-second default.
  EXPECT_EQ(state.sync_interval, std::chrono::seconds(60));
  EXPECT_EQ(state.last_error, std::nullopt);
  // The sync instant is the fixture clock. The refused and unreachable rounds in later tests leave
  // it unset.
  EXPECT_EQ(state.last_sync_ms, kNow);
}

TEST_F(MeshSyncTest, TheReplyIntervalIsClamped) {
  auto& state = open_paired();
  // Worked cases: 0 is raised to the 1-second floor, a day (86400) is cut to the 300-second
  // ceiling, null falls back to 60, and 17 lies inside the range and is kept.
  const struct {
    const char* body;
    std::chrono::seconds interval;
  } cases[] = {
      {R"({"nextSyncInSeconds":0})", std::chrono::seconds(1)},
      {R"({"nextSyncInSeconds":86400})", std::chrono::seconds(300)},
      {R"({"nextSyncInSeconds":null})", std::chrono::seconds(60)},
      {R"({"nextSyncInSeconds":17})", std::chrono::seconds(17)},
  };
  // One state serves every case, and each reply is queued just before its own round.
  for (const auto& c : cases) {
    mesh_.push_sync_reply(Reply::json(c.body));
    sync_mesh_policy(state);
    EXPECT_EQ(state.sync_interval, c.interval) << c.body;
  }
}

// Overrides the status of a reply that was already built, for oversized replies whose builder
// takes no status.
Reply with_status(Reply reply, int status) {
  reply.status = status;
  return reply;
}

TEST_F(MeshSyncTest, ARefusedCallSetsTheServiceErrorOrTheStatus) {
  // The expected kept text is the first kMaxKeptServiceErrorBytes of the 30 000 'e' characters
  // followed by an ellipsis.
  const std::string long_error = std::string(kMaxKeptServiceErrorBytes, 'e') + "…";
  // Only a string "error" field names the error. A missing, null or numeric one, a non-JSON body
  // or an oversized body falls back to "http_" plus the status, so 502 gives http_502.
  const struct {
    Reply reply;
    const char* error;
  } cases[] = {
      {Reply::empty(404), "http_404"},
      {Reply::json(R"({"error":"forbidden"})", 403), "forbidden"},
      {Reply::json(R"({"error":"too_many_requests","retry":5})", 429), "too_many_requests"},
      {Reply::json(R"({"error":null})", 400), "http_400"},
      {Reply::json(R"({"error":7})", 400), "http_400"},
      {Reply::text("<html>down</html>", 502), "http_502"},
      // A body over the size cap is an empty body, not an unreachable service.
      {with_status(Reply::oversized(kMaxSyncReplyBytes + 1, true), 503), "http_503"},
      {with_status(Reply::oversized(kMaxSyncReplyBytes + 1, false), 500), "http_500"},
      // A service's error text is kept only cut, whatever its length.
      {Reply::json(R"({"error":")" + std::string(30'000, 'e') + R"("})", 500), long_error.c_str()},
  };
  // A stored version-2 lease one hour ahead gives a held policy that every refused call must keep.
  auto& state = open_paired(StoredPeer().leased(2, kNow + kHour));
  state.refused_signals = {{"s0", "signal_expired"}};
  for (const auto& c : cases) {
    mesh_.push_sync_reply(c.reply);
    // Reset before each round, so a 60 afterwards shows that this round set it.
    state.sync_interval = std::chrono::seconds(5);
    sync_mesh_policy(state);
    EXPECT_EQ(state.last_error, c.error);
    EXPECT_EQ(state.sync_interval, std::chrono::seconds(60));
    ASSERT_TRUE(state.policy);  // kept
    EXPECT_EQ(state.policy->policy_version, 2u);
    EXPECT_EQ(state.refused_signals.size(), 1u);
    // A refused call is not a sync: the instant stays unset, and the held policy and refused
    // signals stay as they were.
    EXPECT_EQ(state.last_sync_ms, std::nullopt);
  }
}

TEST_F(MeshSyncTest, PeerRevokedClearsTheEnrollmentAndStaysShown) {
  auto& state = open_paired(StoredPeer().leased(2, kNow + kHour));
  store_grant("live", "audio", "send");
  // A key stored beside the token; the revocation must remove both.
  ASSERT_TRUE(secrets_.store->write("", "mesh-key:peer-1", "key"));
  state.refused_signals = {{"s0", "signal_expired"}};
  // A nonzero omitted count, which revocation must zero together with the list.
  state.refused_signals_omitted = 7;
  mesh_.push_sync_reply(Reply::json(R"({"error":"peer_revoked"})", 401));
  sync_mesh_policy(state);

  EXPECT_EQ(state.last_error, "peer_revoked");
  EXPECT_TRUE(state.refused_signals.empty());
  EXPECT_EQ(state.refused_signals_omitted, 0u);
  EXPECT_FALSE(state.policy);
  // The in-memory peer goes back to the store's default, while its row, its grants and every
  // secret are deleted.
  EXPECT_EQ(state.peer, core::store::default_mesh_peer());
  EXPECT_FALSE(has_peer_row());
  EXPECT_TRUE(stored_grants().empty());
  EXPECT_TRUE(secrets_.store->entries().empty());

  // The next round has nothing to send with, and keeps showing why.
  sync_mesh_policy(state);
  EXPECT_EQ(mesh_.sync_count(), 1u);
  EXPECT_EQ(state.last_error, "peer_revoked");
}

TEST_F(MeshSyncTest, PeerChangedDiscardsTheHeldPolicy) {
  auto& state = open_paired(StoredPeer().leased(2, kNow + kHour));
  store_grant("live", "audio", "send");
  mesh_.push_sync_reply(Reply::json(R"({"error":"peer_changed"})", 409));
  sync_mesh_policy(state);

  // Unlike revocation, peer_changed keeps the peer row but zeroes its lease columns and drops its
  // grants, and no Failure event reaches the UI.
  EXPECT_EQ(state.last_error, "peer_changed");
  EXPECT_FALSE(state.policy);
  EXPECT_TRUE(stored_grants().empty());
  EXPECT_EQ(stored_column("has_lease"), "0");
  EXPECT_EQ(stored_column("policy_version"), "0");
  EXPECT_EQ(stored_column("lease_expires_at_ms"), "0");
  EXPECT_TRUE(has_peer_row());
  EXPECT_TRUE(failures().empty());
}

TEST_F(MeshSyncTest, NoReplyOrAnUnreadableOneIsUnreachable) {
  // An address where nothing listens, used for the case with no reply at all.
  const j4::testing::RefusedPort refused;
  // Each case logs one debug line under the runtime target: the transport error, or for a body
  // that cannot be read a fixed prefix followed by the parser's text. A known field given twice
  // counts as unreadable.
  const struct {
    const char* name;
    std::optional<Reply> reply;  // none: nothing listens at the address
    const char* logged;
  } cases[] = {
      {"nothing listens", std::nullopt, "mesh sync unreachable: unreachable"},
      {"not JSON", Reply::text("ok"), "mesh sync unreachable: resposta ilegível: "},
      {"a duplicate known field", Reply::json(R"({"policy":null,"policy":null})"),
       "mesh sync unreachable: resposta ilegível: duplicate field \"policy\""},
      {"over the size cap", Reply::oversized(kMaxSyncReplyBytes + 1, false),
       "mesh sync unreachable: resposta ilegível: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state for each case, because the stored peer's address changes between them.
    state_.reset();
    store_peer(
        StoredPeer().at(c.reply ? mesh_.base_url() : refused.url("")).leased(2, kNow + kHour));
    store_token("peer-1", peer_token("peer-1"));
    auto& state = open();
    state.refused_signals = {{"s0", "signal_expired"}};
    if (c.reply) mesh_.push_sync_reply(*c.reply);
    RecordingLogger logger;
    sync_mesh_policy(state);
    EXPECT_EQ(state.last_error, "mesh_unreachable");
    EXPECT_EQ(state.sync_interval, std::chrono::seconds(60));
    ASSERT_TRUE(state.policy);
    EXPECT_EQ(state.refused_signals.size(), 1u);
    EXPECT_EQ(state.last_sync_ms, std::nullopt);
    const auto lines = logger.messages(log::Level::Debug, mw::kMeshRuntimeLogTarget);
    ASSERT_EQ(lines.size(), 1u);
    // Checked as a prefix, since the parser's message can follow it.
    EXPECT_TRUE(lines[0].starts_with(c.logged)) << lines[0];
  }
}

TEST_F(MeshSyncTest, AnEnrollmentThatIsNotReadySendsNothing) {
  // Every case ends before any request. A missing or blank credential gives incomplete_config, and
  // so does a token for another peer give peer_changed and a token of the wrong form give
  // invalid_token; an earlier peer_revoked with no credential stays peer_revoked.
  const struct {
    const char* name;
    StoredPeer peer;
    std::optional<std::string> token;
    std::optional<std::string> before;
    const char* error;
  } cases[] = {
      {"no credential", {}, std::nullopt, std::nullopt, "incomplete_config"},
      {"a blank credential", {}, " \n", std::nullopt, "incomplete_config"},
      {"not paired", StoredPeer().unpaired(), peer_token("peer-1"), std::nullopt, "not_paired"},
      {"not active", StoredPeer().switched_off(), peer_token("peer-1"), std::nullopt,
       "mesh_disabled"},
      {"another peer's credential", {}, peer_token("peer-2"), std::nullopt, "peer_changed"},
      {"not a credential", {}, "hunter2", std::nullopt, "invalid_token"},
      {"revoked before", {}, std::nullopt, "peer_revoked", "peer_revoked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_.reset();
    // Drops a token left by the previous case, so a case without one really has no credential.
    secrets_.store->remove("", "mesh-token:peer-1");
    store_peer(c.peer);
    if (c.token) store_token("peer-1", *c.token);
    auto& state = open();
    // The error before the round; only the "revoked before" case sets one.
    state.last_error = c.before;
    state.sync_interval = std::chrono::seconds(5);
    sync_mesh_policy(state);
    EXPECT_EQ(state.last_error, c.error);
    // A round that sends nothing still resets the interval to 60 seconds.
    EXPECT_EQ(state.sync_interval, std::chrono::seconds(60));
  }
  EXPECT_EQ(mesh_.sync_count(), 0u);
}

TEST_F(MeshSyncTest, TheCredentialGoesInTheClearOnlyToTheLoopbackAddress) {
  const std::string port = std::to_string(mesh_.server().port());
  // Each base is refused before any request: localhost by name, an upper-case scheme, a non-http
  // scheme, and a URL whose host after the '@' userinfo is x rather than the loopback address.
  for (const std::string& base : {"http://localhost:" + port, "HTTP://127.0.0.1:" + port,
                                  "ftp://127.0.0.1:" + port, "http://127.0.0.1:" + port + "@x"}) {
    SCOPED_TRACE(base);
    state_.reset();
    auto& state = open_paired(StoredPeer().at(base));
    sync_mesh_policy(state);
    EXPECT_EQ(state.last_error, kHttpsRequiredError);
    EXPECT_EQ(state.sync_interval, std::chrono::seconds(60));
  }
  EXPECT_EQ(mesh_.sync_count(), 0u);
}

// A redirect is followed nowhere: whatever the other origin would answer, the
// round ends as a refused call and the enrollment and policy stay as they were.
TEST_F(MeshSyncTest, ARedirectIsARefusedCallThatIsNotFollowed) {
  // A second server the redirects point at; its request count must stay at zero.
  j4::testing::TestHttpServer elsewhere;
  elsewhere.on("POST", "/revoked", Reply::json(R"({"error":"peer_revoked"})", 401));
  elsewhere.on("POST", "/policy", Reply::json(R"({"nextSyncInSeconds":42,
      "policy":{"profile":"open","policyVersion":9,"grants":["clipboard:send","clipboard:receive"],
                "expiresAt":"2024-03-09T08:05:00Z"}})"));
  // Cases 307, 308 and 302 carry only a Location. Case 301 also has a body naming peer_revoked,
  // and that body must not be read as the service's error.
  const struct {
    Reply reply;
    const char* error;
  } cases[] = {
      {Reply::redirect(elsewhere.localhost_url("/revoked"), 307), "http_307"},
      {Reply::redirect(elsewhere.localhost_url("/policy"), 308), "http_308"},
      {Reply::redirect(elsewhere.localhost_url("/policy"), 302), "http_302"},
      // The redirect's own body names no error of the service.
      {Reply::json(R"({"error":"peer_revoked"})", 301)
           .with_header("Location", elsewhere.localhost_url("/revoked")),
       "http_301"},
  };
  auto& state = open_paired(StoredPeer().leased(2, kNow + kHour));
  store_grant("live", "audio", "send");
  ASSERT_TRUE(secrets_.store->write("", "mesh-key:peer-1", "key"));
  // One state runs every case, and each round must leave the peer, its row, its grant and both
  // secrets untouched.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    mesh_.push_sync_reply(c.reply);
    state.sync_interval = std::chrono::seconds(5);
    sync_mesh_policy(state);
    EXPECT_EQ(state.last_error, c.error);
    EXPECT_EQ(state.sync_interval, std::chrono::seconds(60));
    EXPECT_EQ(state.last_sync_ms, std::nullopt);
    ASSERT_TRUE(state.policy);
    EXPECT_EQ(state.policy->policy_version, 2u);
    EXPECT_EQ(state.peer.peer_id, "peer-1");
    EXPECT_TRUE(has_peer_row());
    EXPECT_EQ(stored_grants(), std::vector<std::string>{"live audio:send"});
    EXPECT_EQ(stored_secret("mesh-token:peer-1"), peer_token("peer-1"));
    EXPECT_EQ(stored_secret("mesh-key:peer-1"), "key");
  }
  EXPECT_EQ(elsewhere.request_count(), 0u);
  // The mesh service was called exactly once per case.
  EXPECT_EQ(mesh_.sync_count(), std::size(cases));
}

TEST_F(MeshSyncTest, ATakenPolicyIsStoredAndItsLeaseMeasuredFromTheServerClock) {
  auto& state = open_paired();
  // The local clock is set a day behind kNow, while the reply's serverTime is on the service's own
  // clock.
  clock_->set_wall_ms(kNow - 86'400'000);  // the local clock is a day behind the service's
  // expiresAt lies two days after serverTime. The live list repeats audio:send, and the degraded
  // list is stored under its own tag.
  mesh_.push_sync_reply(Reply::json(R"({
      "serverTime": "2024-03-09T07:05:00Z",
      "policy": {"profile": "open", "policyVersion": 9, "expiresAt": "2024-03-11T07:05:00Z",
                 "grants": ["audio:send", "clipboard:receive", "audio:send"]},
      "degraded": {"grants": ["audio:send", "clipboard:receive"]}})"));
  sync_mesh_policy(state);

  const std::int64_t local = kNow - 86'400'000;
  ASSERT_TRUE(state.policy);
  // The span is expiresAt minus serverTime, two days, clamped to 12 hours and added to the local
  // clock rather than to serverTime: local + 12 h.
  EXPECT_EQ(state.policy->lease_expires_at_ms, local + 12 * kHour);  // two days, clamped
  EXPECT_EQ(state.policy->policy_version, 9u);
  EXPECT_EQ(state.last_error, std::nullopt);
  // The repeated live audio:send is stored once.
  EXPECT_EQ(stored_grants(), (std::vector<std::string>{"live audio:send", "live clipboard:receive",
                                                       "degraded audio:send"}));
  EXPECT_EQ(stored_column("profile"), "open");
  EXPECT_EQ(stored_column("policy_version"), "9");
  EXPECT_EQ(stored_column("lease_expires_at_ms"), std::to_string(local + 12 * kHour));
  EXPECT_EQ(stored_column("has_lease"), "1");
  EXPECT_TRUE(failures().empty());

  // Without a server time the span runs from the local clock; an expiry
  // already past leaves a lease that does not run.
  clock_->set_wall_ms(kNow);
  // With no serverTime, the span is measured from the local clock; here expiresAt lies half an
  // hour past it.
  mesh_.push_sync_reply(Reply::json(
      R"({"policy":{"profile":"open","policyVersion":9,"expiresAt":"2024-03-09T07:35:00Z"}})"));
  sync_mesh_policy(state);
  EXPECT_EQ(state.policy->lease_expires_at_ms, kNow + kHour / 2);
  // serverTime is later than expiresAt, so the negative span floors at zero and the lease ends at
  // the local now.
  mesh_.push_sync_reply(Reply::json(
      R"({"serverTime":"2024-03-09T08:00:00Z",
          "policy":{"profile":"open","policyVersion":9,"expiresAt":"2024-03-09T07:35:00Z"}})"));
  sync_mesh_policy(state);
  EXPECT_EQ(state.policy->lease_expires_at_ms, kNow);
}

TEST_F(MeshSyncTest, AnOlderPolicyIsRefusedAndTheSameVersionReplacesTheHeldOne) {
  auto& state = open_paired(StoredPeer().leased(3, kNow + kHour));
  store_grant("live", "clipboard", "send");
  // Closing and reopening shows that the held version-3 policy with clipboard:send comes from the
  // stored row, not from memory.
  state.policy = std::nullopt;
  state_.reset();
  auto& reopened = open();
  ASSERT_TRUE(reopened.policy);
  ASSERT_EQ(reopened.policy->policy_version, 3u);

  // Version 2 is below the held 3. The round reports policy_stale, yet still takes the reply's
  // 20-second interval and records the sync, and the held grants stay.
  mesh_.push_sync_reply(Reply::json(
      R"({"nextSyncInSeconds":20,"policy":{"profile":"open","policyVersion":2,"grants":["audio:send"]}})"));
  sync_mesh_policy(reopened);
  EXPECT_EQ(reopened.last_error, "policy_stale");
  EXPECT_EQ(reopened.sync_interval, std::chrono::seconds(20));
  EXPECT_EQ(reopened.policy->live_grants,
            (std::vector<Grant>{{Direction::Send, Capability::Clipboard}}));
  EXPECT_EQ(stored_grants(), std::vector<std::string>{"live clipboard:send"});
  EXPECT_EQ(reopened.last_sync_ms, kNow);

  // An equal version is not stale: it replaces the held grants in memory and in the store.
  mesh_.push_sync_reply(
      Reply::json(R"({"policy":{"profile":"open","policyVersion":3,"grants":["audio:send"]}})"));
  sync_mesh_policy(reopened);
  EXPECT_EQ(reopened.last_error, std::nullopt);
  EXPECT_EQ(reopened.policy->live_grants,
            (std::vector<Grant>{{Direction::Send, Capability::Audio}}));
  EXPECT_EQ(stored_grants(), std::vector<std::string>{"live audio:send"});
}

// A stored lease is a local instant: one that ends further ahead than any sync
// grants means the clock was set back, and it is over.
TEST_F(MeshSyncTest, AStoredLeaseMoreThanTwelveHoursAheadLoadsAsExpired) {
  // Up to 12 hours ahead loads as stored. One millisecond more, or the int64 maximum, loads as the
  // current clock, which means expired. A past lease loads unchanged.
  const struct {
    std::int64_t stored;
    std::int64_t loaded;
  } cases[] = {
      {kNow + 12 * kHour, kNow + 12 * kHour},
      {kNow + 12 * kHour + 1, kNow},
      {std::numeric_limits<std::int64_t>::max(), kNow},
      {kNow - kHour, kNow - kHour},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    state_.reset();
    clock_->set_wall_ms(kNow);
    auto& state = open_paired(StoredPeer().leased(2, c.stored));
    ASSERT_TRUE(state.policy);
    EXPECT_EQ(state.policy->lease_expires_at_ms, c.loaded);
    // Over for good: the clock moving on does not bring it back.
    clock_->set_wall_ms(kNow + 2 * kHour);
    EXPECT_EQ(state.policy->lease_running(clock_->wall_ms()),
              c.loaded == c.stored && c.stored > kNow + 2 * kHour);
  }
}

// Versions past the signed 64-bit range keep their order across a restart.
TEST_F(MeshSyncTest, AVersionAboveTwoToTheSixtyThreeReadsBackUnchanged) {
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  // 2^63 + 10 lies just above the signed range, and the unsigned maximum is its far edge.
  const std::uint64_t taken = (std::uint64_t{1} << 63) + 10;
  auto reply_of = [](std::uint64_t version) {
    return Reply::json(R"({"policy":{"profile":"open","policyVersion":)" + std::to_string(version) +
                       "}}");
  };
  // Stores the paired peer once; each round afterwards reopens from the database.
  open_paired();
  for (const std::uint64_t version : {taken, top}) {
    SCOPED_TRACE(version);
    state_.reset();
    auto& state = open();
    mesh_.push_sync_reply(reply_of(version));
    sync_mesh_policy(state);
    ASSERT_EQ(state.last_error, std::nullopt);

    state_.reset();
    auto& restarted = open();
    ASSERT_TRUE(restarted.policy);
    EXPECT_EQ(restarted.policy->policy_version, version);
    // One below the stored version must be refused, which holds only if the stored value kept its
    // full magnitude; the request must also carry that full version.
    mesh_.push_sync_reply(reply_of(version - 1));
    sync_mesh_policy(restarted);
    EXPECT_EQ(restarted.last_error, "policy_stale");
    EXPECT_EQ(mesh_.sync_requests().back().body,
              R"({"state":"background","knownPolicyVersion":)" + std::to_string(version) + "}");
  }
}

// Before versions were stored whole, a larger one was stored as the signed
// top; such a row still reads as it did.
TEST_F(MeshSyncTest, AVersionStoredAtTheSignedTopReadsAsBefore) {
  // A row holding the int64 maximum reads back as that same unsigned value.
  const std::int64_t signed_top = std::numeric_limits<std::int64_t>::max();
  auto& state = open_paired(StoredPeer().leased(signed_top, kNow + kHour));
  ASSERT_TRUE(state.policy);
  EXPECT_EQ(state.policy->policy_version, static_cast<std::uint64_t>(signed_top));
}

TEST_F(MeshSyncTest, ASealedPeerRefusesAWiderProfileButStillJudgesTheSignals) {
  // A stored capture_only profile refuses a reply granting the wider open profile. No policy is
  // held or stored, and with no policy the signal is refused as not_paired.
  auto& state = open_paired(StoredPeer().with_profile("capture_only"));
  mesh_.push_sync_reply(Reply::json(R"({
      "policy": {"profile": "open", "policyVersion": 1, "grants": ["clipboard:receive"],
                 "expiresAt": "2024-03-09T08:05:00Z"},
      "signals": [{"signalId": "s1", "fromPeerId": "p2", "kind": "offer",
                   "capability": "clipboard", "expiresAt": "2024-03-09T07:06:00Z"}]})"));
  sync_mesh_policy(state);
  EXPECT_EQ(state.last_error, "isolation_profile_denies");
  EXPECT_FALSE(state.policy);
  EXPECT_EQ(state.refused_signals, (std::vector<mw::RefusedSignal>{{"s1", "not_paired"}}));
  EXPECT_TRUE(stored_grants().empty());
}

TEST_F(MeshSyncTest, SignalsAreJudgedByTheNewPolicy) {
  auto& state = open_paired();
  // A signal can be an object or a positional array. The object one is allowed by the new
  // clipboard:receive grant and goes unlisted, the second has expired, and the kind poke is
  // refused as a capability mismatch.
  mesh_.push_sync_reply(Reply::json(R"({
      "policy": {"profile": "open", "policyVersion": 1, "grants": ["clipboard:receive"],
                 "expiresAt": "2024-03-09T08:05:00Z"},
      "signals": [{"signalId": "ok", "fromPeerId": "p2", "kind": "offer",
                   "capability": "clipboard", "expiresAt": "2024-03-09T07:06:00Z"},
                  ["late", "p2", "offer", "clipboard", "", null, "2024-03-09T07:04:00Z"],
                  ["odd", "p2", "poke", "clipboard"]]})"));
  sync_mesh_policy(state);
  EXPECT_EQ(state.refused_signals,
            (std::vector<mw::RefusedSignal>{{"late", "signal_expired"},
                                            {"odd", "peer_capability_mismatch"}}));
}

TEST_F(MeshSyncTest, ARoundKeepsTheFirstRefusalsByNameAndCountsTheRest) {
  auto& state = open_paired();
  std::string signals;
  // kMaxRefusedSignals + 500 signals, each refused for the same reason.
  const std::size_t sent = kMaxRefusedSignals + 500;
  for (std::size_t i = 0; i < sent; ++i) {
    signals += (i == 0 ? "" : ",") + std::string(R"(["s)") + std::to_string(i) +
               R"(","p2","poke","clipboard"])";
  }
  mesh_.push_sync_reply(Reply::json(R"({"signals":[)" + signals + "]}"));
  sync_mesh_policy(state);
  // Only the first kMaxRefusedSignals are kept by name, in reply order starting with s0.
  ASSERT_EQ(state.refused_signals.size(), kMaxRefusedSignals);
  EXPECT_EQ(state.refused_signals.front(), (mw::RefusedSignal{"s0", "peer_capability_mismatch"}));

  // A signal's id from the service is kept only cut.
  mesh_.push_sync_reply(Reply::json(R"({"signals":[[")" + std::string(30'000, 's') +
                                    R"(","p2","poke","clipboard"]]})"));
  sync_mesh_policy(state);
  ASSERT_EQ(state.refused_signals.size(), 1u);
  EXPECT_EQ(state.refused_signals.front().signal_id, std::string(kMaxKeptSignalIdBytes, 's') + "…");
  // The single-signal round reset the count; sending the full list again gives 500 omitted.
  mesh_.push_sync_reply(Reply::json(R"({"signals":[)" + signals + "]}"));
  sync_mesh_policy(state);
  EXPECT_EQ(state.refused_signals_omitted, sent - kMaxRefusedSignals);

  // A refused call keeps them; the next readable reply replaces both.
  mesh_.push_sync_reply(Reply::empty(503));
  sync_mesh_policy(state);
  EXPECT_EQ(state.refused_signals_omitted, sent - kMaxRefusedSignals);
  // With no reply queued, the service answers a readable empty reply, as in the empty-reply test,
  // and that clears both the list and the count.
  sync_mesh_policy(state);
  EXPECT_TRUE(state.refused_signals.empty());
  EXPECT_EQ(state.refused_signals_omitted, 0u);
}

TEST_F(MeshSyncTest, APolicyThatCannotBeStoredIsReportedAndUsedInMemory) {
  RecordingLogger logger;
  auto& state = open_paired();
  // The row goes from under the worker (another connection deletes it).
  ASSERT_TRUE(store().connection().exec("DELETE FROM mesh_peer"));
  mesh_.push_sync_reply(
      Reply::json(R"({"policy":{"profile":"open","policyVersion":5,"grants":["audio:send"]}})"));
  sync_mesh_policy(state);

  // The taken policy is still used in memory and no error is shown, but the grants write is rolled
  // back. One Failure reaches the UI and one error line logs the store's reason.
  ASSERT_TRUE(state.policy);
  EXPECT_EQ(state.policy->policy_version, 5u);
  EXPECT_EQ(state.last_error, std::nullopt);
  EXPECT_TRUE(stored_grants().empty());  // rolled back
  EXPECT_EQ(failures(), std::vector<std::string>{"não foi possível guardar a política recebida."});
  const auto errors = logger.messages(log::Level::Error, mw::kMeshRuntimeLogTarget);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "não foi possível guardar a política recebida: mesh lease saved before the peer was "
            "paired");
}

}  // namespace
}  // namespace j4::peer
