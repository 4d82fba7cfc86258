/*
 * Tests start_relay_daemon with a DaemonHarness (scripted transport and recording observer), an
 * IdleClock, and a TrackingSpawner that records thread names and can refuse a chosen spawn. The
 * fixture's handler answers claims with no job, Ollama tag listings with no models, and anything
 * else with an empty object. The tests cover a normal start and stop, a refused synced address,
 * and a failure to spawn either thread.
 */
#include "relay/relay_daemon.hpp"

#include <gtest/gtest.h>

#include "relay/daemon_test_support.hpp"
#include "relay/ollama_client.hpp"
#include "testing/hang_bound.hpp"
#include "testing/idle_clock.hpp"
#include "testing/tracking_spawner.hpp"

namespace j4::relay {
namespace {

using namespace std::chrono_literals;
using namespace daemon_event;
using testing::ScriptedReply;

using j4::testing::kHangBound;

// Both loops over a scripted relay and Ollama, on a clock whose waits last
// until the stop: one heartbeat and one claim, then idle.
class RelayDaemonTest : public ::testing::Test {
 protected:
  RelayDaemonTest() {
    // The handler is chosen by the end of the URL.
    harness_.transport->set_handler([](const HttpRequest& request) {
      if (request.url.ends_with(kClaimPath)) return ScriptedReply::ok(R"({"job":null})");
      if (request.url.ends_with(kOllamaTagsPath)) return ScriptedReply::ok(R"({"models":[]})");
      return ScriptedReply::ok("{}");
    });
  }
  // Every test ends by waiting, up to kHangBound, for all threads the spawner started, so a thread
  // left running fails the test.
  ~RelayDaemonTest() override { EXPECT_TRUE(spawner_.wait_all_finished(kHangBound)); }

  core::Result<DaemonHandle> start(const DaemonSettings& settings = DaemonHarness::settings()) {
    return start_relay_daemon(settings, services(), harness_.observer, spawner_.spawner());
  }
  DaemonServices services() {
    return {harness_.transport, clock_, std::make_shared<FixedHostProbe>(harness_.facts)};
  }

  DaemonHarness harness_;
  // Its wall time starts at kTestWallMs; the refusal test compares last_failure_ms against it.
  std::shared_ptr<testing::IdleClock> clock_ = std::make_shared<testing::IdleClock>(kTestWallMs);
  testing::TrackingSpawner spawner_;
};

TEST_F(RelayDaemonTest, StartsBothThreadsAfterItsFirstEventAndTheLastThreadOutReportsTheStop) {
  auto daemon = start();
  ASSERT_TRUE(daemon) << daemon.error().display();
  // The spawn order is heartbeat first, then jobs.
  EXPECT_EQ(spawner_.names(), (std::vector<std::string>{"j4-relay-heartbeat", "j4-relay-jobs"}));
  // The first heartbeat_ok shows the heartbeat loop ran before the stop is requested.
  ASSERT_TRUE(harness_.observer->wait_for("heartbeat_ok", 1, kHangBound));
  EXPECT_EQ(harness_.observer->names().front(), "bridge_started");
  EXPECT_EQ(harness_.observer->all<BridgeStarted>(),
            (std::vector<BridgeStarted>{{kTestRelayUrl, kTestOllamaUrl, OllamaSource::Pinned}}));

  // Stopping is only request_stop on the context; the threads then leave on their own.
  daemon->context->stop.request_stop();
  ASSERT_TRUE(harness_.observer->wait_for("bridge_stopped", 1, kHangBound));
  ASSERT_TRUE(daemon->heartbeat.join_for(kHangBound));
  ASSERT_TRUE(daemon->jobs.join_for(kHangBound));
  EXPECT_EQ(harness_.observer->all<BridgeStopped>().size(), 1u);
  // bridge_stopped is the last event, emitted by the last thread out.
  EXPECT_EQ(harness_.observer->names().back(), "bridge_stopped");
  const RelayStatus last = harness_.observer->snapshots().back();
  EXPECT_FALSE(last.running);
  EXPECT_FALSE(last.current_job);
  // live_threads back at 0 shows that both threads left the daemon.
  EXPECT_EQ(daemon->context->status.live_threads.load(), 0);
}

TEST_F(RelayDaemonTest, ARefusedSyncedAddressIsRecordedBeforeTheThreadsStart) {
  spawner_.refuse_spawn(0);  // nothing runs: only the start's own events
  RelayConfigInput input;
  input.synced = "http://10.0.0.5:11434";
  const auto daemon = start(DaemonHarness::settings(input));
  ASSERT_FALSE(daemon);
  EXPECT_EQ(harness_.observer->names(),
            (std::vector<std::string>{"bridge_started", "ollama_url_not_loopback"}));
  EXPECT_EQ(harness_.observer->all<OllamaUrlNotLoopback>(),
            std::vector<OllamaUrlNotLoopback>{{"http://10.0.0.5:11434"}});
  const RelayStatus at_refusal = harness_.observer->snapshots().back();
  EXPECT_EQ(at_refusal.last_error, RelayErrorCode::OllamaUrlNotLoopback);
  // The failure time is the clock's wall time, recorded before any thread would run.
  EXPECT_EQ(at_refusal.last_failure_ms, clock_->wall_ms());
  EXPECT_EQ(at_refusal.ollama_source, OllamaSource::RejectedSynced);
  EXPECT_EQ(at_refusal.rejected_synced_url, "http://10.0.0.5:11434");
}

TEST_F(RelayDaemonTest, AHeartbeatThreadThatCannotStartLeavesNothingRunning) {
  spawner_.refuse_spawn(0);
  const auto daemon = start();
  ASSERT_FALSE(daemon);
  // The spawner's error comes back as the start's error.
  EXPECT_EQ(daemon.error().display(), "thread_spawn_failed");
  EXPECT_EQ(spawner_.names(), std::vector<std::string>{"j4-relay-heartbeat"});
  EXPECT_EQ(spawner_.started(), 0u);
  // No HTTP call at all: the heartbeat thread never ran.
  EXPECT_TRUE(harness_.transport->calls().empty());
}

TEST_F(RelayDaemonTest, AJobsThreadThatCannotStartStopsTheDaemonWithOneStopEventFromTheHeartbeat) {
  spawner_.refuse_spawn(1);
  const auto daemon = start();
  ASSERT_FALSE(daemon);
  // Only the heartbeat thread was started.
  EXPECT_EQ(spawner_.started(), 1u);
  ASSERT_TRUE(spawner_.wait_all_finished(kHangBound));
  EXPECT_EQ(harness_.observer->all<BridgeStopped>().size(), 1u);
  EXPECT_EQ(harness_.observer->names().back(), "bridge_stopped");
  // bridge_stopped came from a thread other than the test's, which here can only be the heartbeat
  // thread.
  EXPECT_NE(harness_.observer->threads().back(), std::this_thread::get_id());
  EXPECT_FALSE(harness_.observer->snapshots().back().running);
  // The jobs loop never ran, so no claim was ever made.
  for (const auto& call : harness_.transport->calls()) {
    EXPECT_FALSE(call.request.url.ends_with(kClaimPath));
  }
}

}  // namespace
}  // namespace j4::relay
