/*
 * Pins the exact bytes of each relay request body: key order, left-out optionals, JSON escaping,
 * number formatting, and the handling of invalid UTF-8.
 */
#include "relay/relay_bodies.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace j4::relay {
namespace {

TEST(RelayBodiesTest, HeartbeatWithEveryKeyInWireOrder) {
  BridgeHeartbeat hb;
  // The quote in the token must come out escaped as \" in the body.
  hb.pairing_token = "tok\"en";
  hb.platform = "Linux 6.1.0 (linux) \u2014 Desk";
  BridgeHealth health;
  health.hostname = "desk";
  health.os = "Linux 6.1.0";
  health.cpu_model = "CPU";
  health.cpu_percent = 12;
  health.memory_used_bytes = 1;
  health.memory_total_bytes = 2;
  health.uptime_seconds = 3;
  hb.health = health;
  hb.installed_models = std::vector<InstalledModel>{
      {"llama3:8b", ModelStatus::Ready, 4661224676ull}, {"new", ModelStatus::Downloading, {}}};
  EXPECT_EQ(write_bridge_heartbeat(hb),
            "{\"pairingToken\":\"tok\\\"en\",\"platform\":\"Linux 6.1.0 (linux) \u2014 Desk\","
            "\"health\":{\"hostname\":\"desk\",\"os\":\"Linux 6.1.0\",\"cpuModel\":\"CPU\","
            "\"cpuPercent\":12,\"memoryUsedBytes\":1,\"memoryTotalBytes\":2,\"uptimeSeconds\":3},"
            "\"installedModels\":[{\"name\":\"llama3:8b\",\"status\":\"ready\","
            "\"sizeBytes\":4661224676},{\"name\":\"new\",\"status\":\"downloading\"}]}");
}

TEST(RelayBodiesTest, HeartbeatLeavesOutAbsentKeys) {
  BridgeHeartbeat hb;
  hb.pairing_token = "t";
  EXPECT_EQ(write_bridge_heartbeat(hb), R"({"pairingToken":"t"})");
  // An empty health and an empty model list are set values, so both keys appear, as {} and [].
  hb.health = BridgeHealth{};
  hb.installed_models = std::vector<InstalledModel>{};
  EXPECT_EQ(write_bridge_heartbeat(hb), R"({"pairingToken":"t","health":{},"installedModels":[]})");
  BridgeHealth partial;
  partial.os = "Linux";
  // uptimeSeconds is set to zero, so it is still written; only unset fields are left out.
  partial.uptime_seconds = 0;
  hb.health = partial;
  // Resetting the list removes the installedModels key again.
  hb.installed_models.reset();
  EXPECT_EQ(write_bridge_heartbeat(hb),
            R"({"pairingToken":"t","health":{"os":"Linux","uptimeSeconds":0}})");
}

TEST(RelayBodiesTest, ClaimAndPartial) {
  EXPECT_EQ(write_claim_body("abc"), R"({"pairingToken":"abc"})");
  EXPECT_EQ(
      write_partial_body("t", "j1", "line\n\"two\"\u00e9", 3),
      "{\"pairingToken\":\"t\",\"jobId\":\"j1\",\"partialOutput\":\"line\\n\\\"two\\\"\u00e9\","
      "\"seq\":3}");
}

TEST(RelayBodiesTest, CompleteResult) {
  // The aggregate order is output, stop reason, tokens in, tokens out, yet stopReason is written
  // last.
  EXPECT_EQ(write_result_body("t", "j", CompleteOutcome{"out", "stop", 5, 7}),
            R"({"pairingToken":"t","jobId":"j","ok":true,"output":"out","tokensIn":5,)"
            R"("tokensOut":7,"stopReason":"stop"})");
  EXPECT_EQ(write_result_body("t", "j", CompleteOutcome{"", std::nullopt, 0, 0}),
            R"({"pairingToken":"t","jobId":"j","ok":true,"output":"","tokensIn":0,"tokensOut":0})");
}

TEST(RelayBodiesTest, EmbeddingsResultWritesShortestFloats) {
  EmbeddingsOutcome outcome;
  // Infinity and NaN have no JSON number form, so each is written as null. 1.0 keeps its ".0" and
  // 0.1 is written in its shortest form; an empty vector is written as [].
  outcome.embeddings = {{1.0, 2.5, -3.0, 0.1}, {}, {std::numeric_limits<double>::infinity(), NAN}};
  EXPECT_EQ(write_result_body("t", "j", outcome),
            R"({"pairingToken":"t","jobId":"j","ok":true,"embeddings":[[1.0,2.5,-3.0,0.1],[],)"
            R"([null,null]],"tokensIn":0,"tokensOut":0})");
  // With no vectors, embeddings is an empty array.
  EXPECT_EQ(
      write_result_body("t", "j", EmbeddingsOutcome{}),
      R"({"pairingToken":"t","jobId":"j","ok":true,"embeddings":[],"tokensIn":0,"tokensOut":0})");
}

TEST(RelayBodiesTest, FailedResult) {
  // The error code is written by its snake_case wire name.
  EXPECT_EQ(write_result_body("t", "j", FailedOutcome{RelayErrorCode::ModelNotFound}),
            R"({"pairingToken":"t","jobId":"j","ok":false,"error":"model_not_found"})");
}

TEST(RelayBodiesTest, InvalidUtf8IsReplacedNotThrown) {
  // The 0xff byte is not valid UTF-8; it is replaced with U+FFFD rather than making dump throw.
  EXPECT_EQ(write_partial_body("t", "j", "a\xff", 1),
            "{\"pairingToken\":\"t\",\"jobId\":\"j\",\"partialOutput\":\"a\uFFFD\",\"seq\":1}");
}

}  // namespace
}  // namespace j4::relay
