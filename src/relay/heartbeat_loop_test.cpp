/*
 * Drives run_heartbeat_loop against a scripted transport and the harness clock, then checks the
 * recorded waits, observer events, status snapshots and request bodies. Each test sets heartbeat
 * replies with script(), may replace tags_reply_ or the settings, and calls run(), which builds
 * the context and blocks until the loop returns. Requests are routed by URL suffix, so the order
 * of the deque is the order of cycles. Waits list only the sleeps the loop asked of the clock: a
 * cycle that follows at once leaves no entry, and neither does the last heartbeat.
 */
#include "relay/heartbeat_loop.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "relay/daemon_test_support.hpp"
#include "relay/ollama_client.hpp"
#include "relay/relay_protocol.hpp"

namespace j4::relay {
namespace {

using namespace daemon_event;
using core::json::Json;
using testing::ScriptedReply;

// Answers "/api/tags" with one model and each heartbeat with the next reply of
// a script; the heartbeat that takes the last reply asks the loop to stop, so
// that the loop ends after it without waiting.
class HeartbeatLoopTest : public ::testing::Test {
 protected:
  // Copies the script into a deque that run()'s handler pops from the front; call it before run().
  void script(std::vector<ScriptedReply> heartbeats) {
    heartbeats_ = std::deque<ScriptedReply>(heartbeats.begin(), heartbeats.end());
  }

  // By default the harness settings pin Ollama to kTestOllamaUrl, as the pinned-address test
  // shows; pass unpinned() to let proposals take effect.
  void run(const DaemonSettings& settings = DaemonHarness::settings()) {
    context_ = harness_.make_context(settings);
    harness_.transport->set_handler([this](const HttpRequest& request) -> ScriptedReply {
      // Model listings take no heartbeat reply, so each cycle can list models and still post
      // exactly one heartbeat.
      if (request.url.ends_with(kOllamaTagsPath)) return tags_reply_(request);
      // Any other path, or a heartbeat beyond the script, fails the test and stops the loop so
      // that it cannot run on.
      if (!request.url.ends_with(kHeartbeatPath) || heartbeats_.empty()) {
        ADD_FAILURE() << "unexpected call to " << request.url;
        context_->stop.request_stop();
        return ScriptedReply::fail(TransportClass::Unreachable);
      }
      ScriptedReply reply = std::move(heartbeats_.front());
      heartbeats_.pop_front();
      // The stop is requested while the last heartbeat is in flight. Because the post is not cut
      // short, the loop returns right after it without waiting, which is why no script leaves a
      // wait after its final reply.
      if (heartbeats_.empty()) context_->stop.request_stop();
      return reply;
    });
    run_heartbeat_loop(*context_);
  }

  RelayStatus status() { return snapshot_relay_status(context_->status); }
  std::vector<std::int64_t> waits() const { return harness_.clock->waits(); }

  // These build reply bodies from raw text, so callers pass values that need no JSON escaping.
  static ScriptedReply interval(std::uint64_t ms) {
    return ScriptedReply::ok(R"({"heartbeatIntervalMs":)" + std::to_string(ms) + "}");
  }
  static ScriptedReply proposal(const std::string& url) {
    return ScriptedReply::ok(R"({"ollamaBaseUrl":")" + url + R"("})");
  }

  DaemonHarness harness_;
  std::shared_ptr<DaemonContext> context_;
  std::deque<ScriptedReply> heartbeats_;
  std::function<ScriptedReply(const HttpRequest&)> tags_reply_ = [](const HttpRequest&) {
    return ScriptedReply::ok(R"({"models":[{"name":"llama3","size":4661224676}]})");
  };
};

// Starting from 30000 ms, a reply without an interval keeps the current one, 1000 is raised to
// 5000 and 600000 is lowered to 120000. The failed 500 reply keeps 7500. Eight heartbeats give
// seven waits because the eighth stops the loop, and seven of them succeed.
TEST_F(HeartbeatLoopTest, IntervalsFollowTheRepliesClampedAndAStopDuringACallEndsWithoutWaiting) {
  script({ScriptedReply::ok("{}"), interval(1000), interval(5000), interval(600000),
          ScriptedReply::ok("{}"), interval(7500), ScriptedReply::ok("{}", 500),
          ScriptedReply::ok("{}")});
  run();
  EXPECT_EQ(waits(), (std::vector<std::int64_t>{30000, 5000, 5000, 120000, 120000, 7500, 7500}));
  EXPECT_EQ(status().heartbeat_interval_ms, 7500u);
  EXPECT_EQ(harness_.observer->all<HeartbeatOk>().size(), 7u);
  EXPECT_EQ(harness_.observer->all<HeartbeatFailed>(),
            (std::vector<HeartbeatFailed>{{RelayErrorCode::RelayError, 500}}));
  EXPECT_TRUE(context_->status.first_heartbeat.is_set());
}

TEST_F(HeartbeatLoopTest,
       UnauthorizedStreakRisesAtMostOncePerMinuteAndAnAcceptedHeartbeatResetsIt) {
  const auto refused = [] { return ScriptedReply::ok(R"({"error":"unauthorized"})", 401); };
  // 30 s apart: the replies at 0 s and 60 s count, the one at 30 s does not.
  script({refused(), refused(), refused(), ScriptedReply::ok("{}"), refused()});
  run();
  std::vector<std::pair<std::uint32_t, bool>> seen;  // streak, unauthorized
  for (const auto& s : harness_.observer->snapshots())
    seen.emplace_back(s.unauthorized_streak, s.unauthorized);
  // The accepted heartbeat clears the streak, so the next 401 starts again at 1.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, bool>>{
                      {1, true}, {1, true}, {2, true}, {0, false}, {1, true}}));
  const RelayStatus last = status();
  EXPECT_FALSE(last.connected);
  EXPECT_EQ(last.last_error, RelayErrorCode::Unauthorized);
  // The failure is stamped with the wall time of the final heartbeat, and no wait follows it to
  // move the clock on.
  EXPECT_EQ(last.last_failure_ms, harness_.clock->wall_ms());
  EXPECT_EQ(harness_.observer->all<HeartbeatFailed>().front(),
            (HeartbeatFailed{RelayErrorCode::Unauthorized, 401}));
}

TEST_F(HeartbeatLoopTest, AnAcceptedHeartbeatRecordsItsTimeModelsAndConnection) {
  // The first listing is unreachable and the second succeeds, so the two snapshots show Ollama
  // down and then up.
  tags_reply_ = [n = 0](const HttpRequest&) mutable {
    return ++n == 1 ? ScriptedReply::fail(TransportClass::Unreachable)
                    : ScriptedReply::ok(R"({"models":[{"name":"llama3","size":4661224676}]})");
  };
  script({ScriptedReply::ok("{}"), ScriptedReply::ok("{}")});
  run();
  const auto snapshots = harness_.observer->snapshots();
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[0].ollama_reachable, OllamaReachable::No);
  EXPECT_TRUE(snapshots[0].installed_models.empty());
  EXPECT_EQ(snapshots[1].ollama_reachable, OllamaReachable::Yes);
  EXPECT_EQ(snapshots[1].installed_models,
            (std::vector<InstalledModel>{{"llama3", ModelStatus::Ready, 4661224676}}));
  EXPECT_TRUE(snapshots[1].connected);
  EXPECT_EQ(snapshots[1].last_heartbeat_ok_ms, harness_.clock->wall_ms());
  EXPECT_EQ(harness_.observer->all<HeartbeatOk>(), (std::vector<HeartbeatOk>{{0}, {1}}));

  // Ollama down is no failure of the heartbeat: it goes out with no models.
  const auto bodies = harness_.bodies_to(kHeartbeatPath);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["installedModels"], Json::array());
  EXPECT_EQ(bodies[1]["installedModels"],
            Json::parse(R"([{"name":"llama3","status":"ready","sizeBytes":4661224676}])"));
  // 'tok' comes from the harness settings; 'Linux (linux)' is platform_text for the default probe,
  // which has no release and appends no name.
  EXPECT_EQ(bodies[0]["pairingToken"], "tok");
  EXPECT_EQ(bodies[0]["platform"], "Linux (linux)");
  EXPECT_EQ(status().last_error, std::nullopt);
}

// Processor counters that move by a given step on every read.
class SteppingProbe final : public HostProbe {
 public:
  std::optional<std::string> hostname() const override { return "box"; }
  std::string os_type() const override { return "Linux"; }
  std::optional<std::string> os_release() const override { return std::nullopt; }
  std::string platform() const override { return "linux"; }
  std::optional<std::string> cpu_model() const override { return std::nullopt; }
  std::vector<CpuTimes> cpu_times() const override {
    // Read 0 gives the counters total 0, idle 0; read 1 gives nothing; read 2 gives user 200 and
    // idle 600, total 800.
    const auto n = reads_++;
    if (n == 1) return {};  // a read that gives nothing keeps the previous sample
    return {{100 * n, 0, 0, 300 * n, 0}};
  }
  std::uint32_t cpu_count() const override { return 1; }
  std::optional<MemoryInfo> memory() const override { return std::nullopt; }
  std::optional<double> uptime_seconds() const override { return std::nullopt; }
  std::optional<double> load_average() const override { return std::nullopt; }

 private:
  mutable std::uint64_t reads_ = 0;
};

TEST_F(HeartbeatLoopTest, CpuPercentComesFromTheLastSampleThatHadCounters) {
  // This probe has no load average, so build_health has no fallback, and cpuPercent is absent
  // whenever no percentage is measured.
  harness_.probe = std::make_shared<SteppingProbe>();
  script({ScriptedReply::ok("{}"), ScriptedReply::ok("{}"), ScriptedReply::ok("{}")});
  run();
  const auto bodies = harness_.bodies_to(kHeartbeatPath);
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_FALSE(bodies[0]["health"].contains("cpuPercent"));  // no previous sample
  EXPECT_FALSE(bodies[1]["health"].contains("cpuPercent"));  // no counters this time
  // 25 = (1 - (600 - 0) / (800 - 0)) * 100. The empty read left sample 0 as the previous one.
  EXPECT_EQ(bodies[2]["health"]["cpuPercent"], 25);          // against the first sample
  EXPECT_EQ(bodies[2]["health"]["hostname"], "box");
}

// Settings with no pinned address, so proposals are followed, optionally starting from an address
// synced earlier.
DaemonSettings unpinned(std::optional<std::string> synced = std::nullopt) {
  RelayConfigInput input;
  input.synced = std::move(synced);
  return DaemonHarness::settings(input);
}

TEST_F(HeartbeatLoopTest, AProposedLoopbackAddressIsUsedByTheNextHeartbeatAtOnce) {
  const std::string next = "http://127.0.0.1:11600";
  // Cycle 1 lists the default and adopts `next`, so cycle 2 starts at once. Cycle 2's proposal
  // repeats the address in use, so nothing changes and it waits 30000 ms. Cycle 3 ends the script.
  script({proposal(next), proposal(next), proposal(next)});
  run(unpinned());
  EXPECT_EQ(waits(), (std::vector<std::int64_t>{30000}));  // none right after the change
  const auto tags = harness_.calls_to(kOllamaTagsPath);
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(tags[0].request.url, "http://localhost:11434/api/tags");
  EXPECT_EQ(tags[1].request.url, next + "/api/tags");
  EXPECT_EQ(harness_.observer->all<OllamaSynced>(), (std::vector<OllamaSynced>{{next}}));
  EXPECT_EQ(status().ollama_source, OllamaSource::Synced);
  EXPECT_EQ(status().ollama_url, next);
}

TEST_F(HeartbeatLoopTest, AnAlternatingProposalGetsOneImmediateCycleInARow) {
  const std::string a = "http://127.0.0.1:11600";
  const std::string b = "http://127.0.0.1:11700";
  // Cycles 1 and 3 change the address and go on at once. Cycles 2 and 4 also change it but follow
  // an immediate cycle, so each waits.
  script({proposal(a), proposal(b), proposal(a), proposal(b), proposal(a)});
  run(unpinned());
  // Every reply changes the address; only every other cycle may follow at once.
  EXPECT_EQ(waits(), (std::vector<std::int64_t>{30000, 30000}));
  EXPECT_EQ(harness_.observer->all<OllamaSynced>().size(), 5u);
}

TEST_F(HeartbeatLoopTest, ANonLoopbackProposalIsRefusedOnce) {
  const std::string lan = "http://10.0.0.5:11434";
  // Only the first refusal is reported; nothing changes, so every cycle waits and the default
  // stays in use.
  script({proposal(lan), proposal(lan), proposal(lan)});
  run(unpinned());
  EXPECT_EQ(harness_.observer->all<OllamaUrlNotLoopback>(),
            (std::vector<OllamaUrlNotLoopback>{{lan}}));
  EXPECT_TRUE(harness_.observer->all<OllamaSynced>().empty());
  EXPECT_EQ(waits(), (std::vector<std::int64_t>{30000, 30000}));
  for (const auto& call : harness_.calls_to(kOllamaTagsPath)) {
    EXPECT_EQ(call.request.url, "http://localhost:11434/api/tags");
  }
  const RelayStatus s = status();
  EXPECT_EQ(s.ollama_source, OllamaSource::RejectedSynced);
  EXPECT_EQ(s.rejected_synced_url, lan);
  EXPECT_EQ(s.last_error, RelayErrorCode::OllamaUrlNotLoopback);
}

TEST_F(HeartbeatLoopTest, AHugeProposalIsRefusedAndKeptOnlyCut) {
  // A loopback address by the rule that reads no port, and a LAN address: at
  // megabytes neither is followed, and the status holds only their start.
  const std::string digits = "http://localhost:" + std::string(4'000'000, '1');
  const std::string lan = "http://10.0.0.5/" + std::string(4'000'000, 'a');
  script({proposal(digits), proposal(lan), proposal(lan)});
  run(unpinned());
  EXPECT_EQ(harness_.observer->all<OllamaUrlNotLoopback>(),
            (std::vector<OllamaUrlNotLoopback>{{digits.substr(0, kMaxProposedOllamaUrlBytes) + "…"},
                                               {lan.substr(0, kMaxProposedOllamaUrlBytes) + "…"}}));
  EXPECT_TRUE(harness_.observer->all<OllamaSynced>().empty());
  for (const auto& call : harness_.calls_to(kOllamaTagsPath)) {
    EXPECT_EQ(call.request.url, "http://localhost:11434/api/tags");
  }
  for (const auto& snapshot : harness_.observer->snapshots()) {
    EXPECT_LE(snapshot.rejected_synced_url.value_or("").size(), kMaxProposedOllamaUrlBytes + 3);
  }
  EXPECT_EQ(status().ollama_source, OllamaSource::RejectedSynced);
}

TEST_F(HeartbeatLoopTest, AStopThatCutsTheModelListingShortPostsNoHeartbeat) {
  // Checks that the listing is cancelled by the loop's stop signal, then stops and fails as a
  // cancellation would.
  tags_reply_ = [this](const HttpRequest& request) {
    EXPECT_EQ(request.cancel, &context_->stop);
    context_->stop.request_stop();
    return ScriptedReply::fail(TransportClass::Unreachable, "cancelled");
  };
  script({ScriptedReply::ok("{}")});
  run();
  EXPECT_TRUE(harness_.calls_to(kHeartbeatPath).empty());
  EXPECT_TRUE(harness_.observer->events().empty());
  EXPECT_TRUE(context_->status.first_heartbeat.is_set());
  EXPECT_TRUE(waits().empty());
}

TEST_F(HeartbeatLoopTest, NoProposalReturnsASyncedBridgeToTheDefault) {
  script({ScriptedReply::ok("{}"), ScriptedReply::ok("{}")});
  // The synced address is used first. A reply without ollamaBaseUrl clears it and returns to the
  // default; that change sends cycle 2 at once, so there are no waits.
  run(unpinned("http://127.0.0.1:11600"));
  EXPECT_EQ(harness_.observer->all<OllamaSynced>(), (std::vector<OllamaSynced>{{std::nullopt}}));
  const auto tags = harness_.calls_to(kOllamaTagsPath);
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].request.url, "http://127.0.0.1:11600/api/tags");
  EXPECT_EQ(tags[1].request.url, "http://localhost:11434/api/tags");
  EXPECT_EQ(waits(), std::vector<std::int64_t>{});  // the change was followed at once
}

TEST_F(HeartbeatLoopTest, APinnedAddressIgnoresProposalsWithoutEvents) {
  script(
      {proposal("http://127.0.0.1:11600"), proposal("http://10.0.0.5"), ScriptedReply::ok("{}")});
  run();
  EXPECT_EQ(harness_.observer->names(),
            (std::vector<std::string>{"heartbeat_ok", "heartbeat_ok", "heartbeat_ok"}));
  for (const auto& call : harness_.calls_to(kOllamaTagsPath)) {
    EXPECT_EQ(call.request.url, std::string(kTestOllamaUrl) + "/api/tags");
  }
}

TEST_F(HeartbeatLoopTest, AStopBeforeTheFirstCycleStillReleasesTheJobsLoop) {
  context_ = harness_.make_context();
  context_->stop.request_stop();
  run_heartbeat_loop(*context_);
  EXPECT_TRUE(harness_.transport->calls().empty());
  EXPECT_TRUE(context_->status.first_heartbeat.is_set());
}

TEST_F(HeartbeatLoopTest, AFailedFirstHeartbeatReleasesTheJobsLoopToo) {
  // A transport failure has no HTTP status, hence the empty second field.
  script({ScriptedReply::fail(TransportClass::Unreachable)});
  run();
  EXPECT_TRUE(context_->status.first_heartbeat.is_set());
  EXPECT_EQ(harness_.observer->all<HeartbeatFailed>(),
            (std::vector<HeartbeatFailed>{{RelayErrorCode::RelayUnreachable, std::nullopt}}));
}

}  // namespace
}  // namespace j4::relay
