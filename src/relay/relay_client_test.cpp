/*
 * Tests the relay calls against a ScriptedTransport, which replays queued replies and records each
 * request. The tests check the URLs, bodies, timeouts and cancel pointer sent. They also check how
 * each failure maps to a kind, a code, a status and a display text.
 */
#include "relay/relay_client.hpp"

#include <gtest/gtest.h>

#include "testing/scripted_transport.hpp"

namespace j4::relay {
namespace {

using j4::testing::RecordedCall;
using j4::testing::ScriptedReply;
using j4::testing::ScriptedTransport;

using namespace std::chrono_literals;

// Each test gets its own transport and client. The base address has surrounding blanks and doubled
// trailing slashes, so trimming and joining are exercised.
class RelayClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  // The client keeps its own pointer to the transport, and the test reads back what the transport
  // recorded.
  RelayClient client{" https://relay.example/base//\t", transport};
  core::StopSignal no_stop;

  // Expects exactly one recorded call. When there is none, a default RecordedCall is returned, so
  // the later checks fail instead of reading past the end.
  RecordedCall only_call() const {
    const auto calls = transport->calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? RecordedCall{} : calls.front();
  }
};

TEST(JoinBaseUrlTest, OneSlashBeforeThePath) {
  // The trailing slashes, the blanks and the trailing U+3000 space are all stripped, leaving
  // exactly one slash before the path.
  EXPECT_EQ(join_base_url(" https://r.example/// \u3000", "/public/v1/bridges/pair"),
            "https://r.example/public/v1/bridges/pair");
  EXPECT_EQ(join_base_url("https://r.example", "/api/tags"), "https://r.example/api/tags");
}

TEST_F(RelayClientTest, BaseAddressIsTrimmed) {
  // base_url trims the blanks but keeps the trailing slashes; they are removed only when the path
  // is joined.
  EXPECT_EQ(client.base_url(), "https://relay.example/base//");
}

TEST_F(RelayClientTest, HeartbeatPostsTheBodyWithItsTimeouts) {
  // Replies are queued before the call and handed out in push order.
  transport->push(ScriptedReply::ok(R"({"heartbeatIntervalMs":5000})"));
  BridgeHeartbeat hb;
  hb.pairing_token = "tok";
  hb.installed_models = std::vector<InstalledModel>{};
  const auto body = post_bridge_state(client, kHeartbeatPath, hb);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, R"({"heartbeatIntervalMs":5000})");

  const auto call = only_call();
  // The relay calls use a plain send, not a streamed one.
  EXPECT_FALSE(call.streamed);
  EXPECT_EQ(call.request.method, Method::Post);
  EXPECT_EQ(call.request.agent, Agent::Relay);
  EXPECT_EQ(call.request.url, "https://relay.example/base/public/v1/bridges/heartbeat");
  EXPECT_EQ(call.request.body, R"({"pairingToken":"tok","installedModels":[]})");
  // For the heartbeat: 15 s in the first field, none in the second, and 10 s in the third.
  EXPECT_EQ(call.request.timeouts,
            (RequestTimeouts{core::Millis(15s), std::nullopt, core::Millis(10s)}));
}

// Pairs each call's path with the first timeout expected for it.
struct TimeoutCase {
  std::string_view path;
  core::Millis global;
};

TEST_F(RelayClientTest, EveryCallUsesItsPathAndTimeoutsAndOnlyTheClaimTakesTheStop) {
  // {"job":null} reads as a valid claim reply, and the other calls accept any 2xx body, so the
  // same reply serves all four calls.
  for (int i = 0; i < 4; ++i) transport->push(ScriptedReply::ok(R"({"job":null})"));
  ASSERT_TRUE(post_bridge_state(client, kPairPath, BridgeHeartbeat{"code", {}, {}, {}}));
  ASSERT_TRUE(claim_job(client, "tok", no_stop));
  ASSERT_TRUE(post_partial_result(client, "tok", "j1", "so far", 2));
  ASSERT_TRUE(post_job_result(client, "tok", "j1", FailedOutcome{RelayErrorCode::BridgeError}));

  const auto calls = transport->calls();
  ASSERT_EQ(calls.size(), 4u);
  const TimeoutCase expected[] = {
      {kPairPath, 15s}, {kClaimPath, 45s}, {kPartialPath, 15s}, {kResultPath, 15s}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].request.url, "https://relay.example/base" + std::string(expected[i].path));
    EXPECT_EQ(calls[i].request.timeouts,
              (RequestTimeouts{expected[i].global, std::nullopt, core::Millis(10s)}));
    EXPECT_EQ(calls[i].request.agent, Agent::Relay);
    // Only the claim carries a cancel pointer, and it must be the address of the fixture's own
    // signal.
    EXPECT_EQ(calls[i].request.cancel, i == 1 ? &no_stop : nullptr);
  }
  EXPECT_EQ(calls[1].request.body, R"({"pairingToken":"tok"})");
  EXPECT_EQ(calls[2].request.body,
            R"({"pairingToken":"tok","jobId":"j1","partialOutput":"so far","seq":2})");
  EXPECT_EQ(calls[3].request.body,
            R"({"pairingToken":"tok","jobId":"j1","ok":false,"error":"bridge_error"})");
}

TEST_F(RelayClientTest, ClaimReadsTheJob) {
  transport->push(ScriptedReply::ok(
      R"({"job":{"jobId":"j9","kind":"embed","request":{"modelId":"m","input":["x"]}}})"));
  const auto reply = claim_job(client, "tok", no_stop);
  ASSERT_TRUE(reply.has_value());
  const auto* job = std::get_if<ClaimedJob>(&*reply);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->job_id, "j9");
  EXPECT_EQ(job->request, JobRequest{(EmbedRequest{"m", {"x"}})});
}

TEST_F(RelayClientTest, ClaimWithAnUnusableBodyIsBadBody) {
  // A 2xx reply of {} is rejected by parse_claim_reply, so the claim fails with BadBody.
  transport->push(ScriptedReply::ok("{}"));
  const auto reply = claim_job(client, "tok", no_stop);
  ASSERT_FALSE(reply.has_value());
  // The defaulted == compares every field, so the path and the default status must match the
  // factory's.
  EXPECT_EQ(reply.error(), RelayCallError::bad_body(kClaimPath));
  EXPECT_EQ(reply.error().code(), RelayErrorCode::RelayError);
  EXPECT_EQ(reply.error().reported_status(), std::nullopt);
}

struct FailureCase {
  const char* name;
  // Made when the case runs: gtest copies every parameter at start-up, in
  // every process, whichever tests it then runs.
  ScriptedReply (*reply)();
  RelayCallError::Kind kind;
  RelayErrorCode code;
  // The expected status is set only for HttpStatus cases; transport failures expect none.
  std::optional<std::uint16_t> status;
  const char* display;
};

// Lets gtest print the case name in failure output instead of the struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RelayCallFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RelayCallFailureTest, MapsTheFailure) {
  const auto& c = GetParam();
  // Each case builds its own transport and client, so no queued reply leaks between cases; the
  // address is never dialled, because replies come from the script.
  auto transport = std::make_shared<ScriptedTransport>();
  transport->push(c.reply());
  RelayClient client("http://127.0.0.1:1", transport);
  // The result call stands in for all calls, since all of them share relay_post's failure mapping.
  const auto result =
      post_job_result(client, "tok", "j1", CompleteOutcome{"x", std::nullopt, 0, 0});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, c.kind);
  EXPECT_EQ(result.error().code(), c.code);
  EXPECT_EQ(result.error().reported_status(), c.status);
  EXPECT_EQ(result.error().display(), c.display);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayCallFailureTest,
    ::testing::Values(
        FailureCase{"unauthorized", [] { return ScriptedReply::ok(R"({"error":"x"})", 401); },
                    RelayCallError::Kind::HttpStatus, RelayErrorCode::Unauthorized, 401,
                    "relay /public/v1/bridges/jobs/result responded 401"},
        FailureCase{"server_error", [] { return ScriptedReply::ok("", 500); },
                    RelayCallError::Kind::HttpStatus, RelayErrorCode::RelayError, 500,
                    "relay /public/v1/bridges/jobs/result responded 500"},
        FailureCase{"redirect", [] { return ScriptedReply::ok("", 302); },
                    RelayCallError::Kind::HttpStatus, RelayErrorCode::RelayError, 302,
                    "relay /public/v1/bridges/jobs/result responded 302"},
        FailureCase{"refused", [] { return ScriptedReply::fail(TransportClass::Unreachable); },
                    RelayCallError::Kind::Transport, RelayErrorCode::RelayUnreachable, std::nullopt,
                    "relay /public/v1/bridges/jobs/result unreachable (Unreachable)"},
        FailureCase{"timeout", [] { return ScriptedReply::fail(TransportClass::Timeout); },
                    RelayCallError::Kind::Transport, RelayErrorCode::RelayUnreachable, std::nullopt,
                    "relay /public/v1/bridges/jobs/result unreachable (Timeout)"},
        FailureCase{"oversized",
                    [] { return ScriptedReply::ok(std::string(kMaxResponseBytes + 1, 'x')); },
                    RelayCallError::Kind::Transport, RelayErrorCode::RelayUnreachable, std::nullopt,
                    "relay /public/v1/bridges/jobs/result unreachable (Protocol)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelayCallErrorTest, BadBodyDisplay) {
  EXPECT_EQ(
      RelayCallError::bad_body(kHeartbeatPath).display(),
      "relay /public/v1/bridges/heartbeat answered 2xx with a body that is not a relay answer");
}

TEST(RelayCallErrorTest, PartialAndResultIgnoreTheReplyBody) {
  auto transport = std::make_shared<ScriptedTransport>();
  // A 202 with a non-JSON body and an empty 204 must both count as success for the calls that
  // ignore the reply.
  transport->push(ScriptedReply::ok("not json", 202));
  transport->push(ScriptedReply::ok("", 204));
  RelayClient client("http://127.0.0.1:1", transport);
  EXPECT_TRUE(post_partial_result(client, "t", "j", "o", 1).has_value());
  EXPECT_TRUE(post_job_result(client, "t", "j", EmbeddingsOutcome{}).has_value());
}

}  // namespace
}  // namespace j4::relay
