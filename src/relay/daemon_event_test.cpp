#include "relay/daemon_event.hpp"

#include <gtest/gtest.h>

#include "relay/daemon_test_support.hpp"
#include "testing/recording_logger.hpp"

namespace j4::relay {
namespace {

using namespace daemon_event;
using log::Level;

TEST(DaemonEventTest, LinesAreByteExactWithTheirLevels) {
  const struct {
    DaemonEvent event;
    Level level;
    const char* line;
  } cases[] = {
      {BridgeStarted{"https://relay.test", "http://127.0.0.1:11434", OllamaSource::Pinned},
       Level::Info,
       R"({"msg":"bridge_started","relay":"https://relay.test","ollama":"http://127.0.0.1:11434","source":"pinned","pinned":true})"},
      {BridgeStarted{"r", std::string(kDefaultOllamaUrl), OllamaSource::RejectedSynced},
       Level::Info,
       R"({"msg":"bridge_started","relay":"r","ollama":"http://localhost:11434","source":"rejected_synced","pinned":false})"},
      {BridgeStarted{"https://user:pass@relay.test/", "http://me:pw@10.0.0.5:11434",
                     OllamaSource::Pinned},
       Level::Info,
       R"({"msg":"bridge_started","relay":"https://relay.test/","ollama":"http://10.0.0.5:11434","source":"pinned","pinned":true})"},
      {HeartbeatOk{3}, Level::Info, R"({"msg":"heartbeat_ok","models":3})"},
      {HeartbeatFailed{RelayErrorCode::Unauthorized, 401}, Level::Warn,
       R"({"msg":"heartbeat_failed","code":"unauthorized","status":401})"},
      {HeartbeatFailed{RelayErrorCode::RelayUnreachable, std::nullopt}, Level::Warn,
       R"({"msg":"heartbeat_failed","code":"relay_unreachable"})"},
      {OllamaSynced{"http://127.0.0.1:9"}, Level::Info,
       R"({"msg":"ollama_synced","ollama":"http://127.0.0.1:9","source":"synced"})"},
      {OllamaSynced{"http://localhost:11434"}, Level::Info,
       R"({"msg":"ollama_synced","ollama":"http://localhost:11434","source":"synced"})"},
      {OllamaSynced{"http://me:pw@127.0.0.1:9"}, Level::Info,
       R"({"msg":"ollama_synced","ollama":"http://127.0.0.1:9","source":"synced"})"},
      {OllamaSynced{}, Level::Info,
       R"({"msg":"ollama_synced","ollama":"http://localhost:11434","source":"default"})"},
      {OllamaUrlNotLoopback{"http://10.0.0.5:11434"}, Level::Warn,
       R"({"msg":"ollama_url_not_loopback","rejected":"http://10.0.0.5:11434","ollama":"http://localhost:11434"})"},
      {OllamaUrlNotLoopback{"http://admin:pw@10.0.0.5:11434"}, Level::Warn,
       R"({"msg":"ollama_url_not_loopback","rejected":"http://10.0.0.5:11434","ollama":"http://localhost:11434"})"},
      {ClaimFailed{RelayErrorCode::RelayError, 500, 2000}, Level::Warn,
       R"({"msg":"claim_failed","code":"relay_error","status":500,"retryInMs":2000})"},
      {ClaimFailed{RelayErrorCode::RelayUnreachable, std::nullopt, 1000}, Level::Warn,
       R"({"msg":"claim_failed","code":"relay_unreachable","retryInMs":1000})"},
      {JobStarted{"j1", "complete", "llama3"}, Level::Debug,
       R"({"msg":"job_started","jobId":"j1","kind":"complete","model":"llama3"})"},
      {JobDone{"j1", "embed", "nomic", 42}, Level::Info,
       R"({"msg":"job_done","jobId":"j1","kind":"embed","model":"nomic","ms":42,"outcome":"ok"})"},
      {JobFailed{"j1", "complete", "m", 7, RelayErrorCode::ResultRejected, 409}, Level::Error,
       R"({"msg":"job_failed","jobId":"j1","kind":"complete","model":"m","ms":7,"outcome":"error","error":"result_rejected","status":409})"},
      {JobFailed{"j2", "x", "", 0, RelayErrorCode::BridgeError, std::nullopt}, Level::Error,
       R"({"msg":"job_failed","jobId":"j2","kind":"x","model":"","ms":0,"outcome":"error","error":"bridge_error"})"},
      {ResultPostFailed{"j1", RelayErrorCode::Unauthorized, 401}, Level::Error,
       R"({"msg":"result_post_failed","jobId":"j1","error":"unauthorized","status":401})"},
      {BridgeStopped{}, Level::Info, R"({"msg":"bridge_stopped"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(daemon_event_line(c.event), c.line);
    EXPECT_EQ(daemon_event_level(c.event), c.level) << c.line;
  }
}

TEST(DaemonEventTest, TextsAreEscapedAndInvalidBytesReplaced) {
  EXPECT_EQ(daemon_event_line(JobStarted{"a\"b\\c\n", "k\xff", "m\u00e9"}),
            "{\"msg\":\"job_started\",\"jobId\":\"a\\\"b\\\\c\\n\",\"kind\":\"k\xef\xbf\xbd\","
            "\"model\":\"m\u00e9\"}");
}

TEST(DaemonEventTest, AnEventBelowTheLogLevelStillReachesTheObserver) {
  testing::RecordingLogger logger(Level::Info);
  DaemonHarness harness;
  auto context = harness.make_context();
  emit_daemon_event(*context, JobStarted{"j1", "complete", "m"});
  emit_daemon_event(*context, HeartbeatOk{2});

  EXPECT_EQ(logger.messages(kDaemonLogTarget),
            std::vector<std::string>{R"({"msg":"heartbeat_ok","models":2})"});
  EXPECT_EQ(harness.observer->names(), (std::vector<std::string>{"job_started", "heartbeat_ok"}));
}

TEST(DaemonEventTest, TheObserverGetsAFreshSnapshot) {
  DaemonHarness harness;
  auto context = harness.make_context();
  context->status.update([](RelayStatus& record, UnauthorizedCount&) { record.jobs_done = 4; });
  emit_daemon_event(*context, HeartbeatOk{0});
  ASSERT_EQ(harness.observer->snapshots().size(), 1u);
  EXPECT_EQ(harness.observer->snapshots()[0].jobs_done, 4u);
}

}  // namespace
}  // namespace j4::relay
