// The relay and Ollama clients over the real transport against the loopback fakes.

#include <gtest/gtest.h>

#include <future>

#include "relay/address_text.hpp"
#include "relay/ollama_client.hpp"
#include "relay/relay_client.hpp"
#include "relay/relay_replies.hpp"
#include "testing/hang_bound.hpp"
#include "testing/loopback_ports.hpp"
#include "testing/ollama_fake.hpp"
#include "testing/recording_proxy.hpp"
#include "testing/relay_service_fake.hpp"
#include "testing/scoped_env.hpp"

namespace j4::relay {
namespace {

using namespace std::chrono_literals;
using testing::OllamaFake;
using testing::RelayEndpoint;
using testing::RelayServiceFake;
using testing::Reply;

// Each test gets fresh fakes, a transport built after them, and a stop signal it may request.
class RelayLoopbackTest : public ::testing::Test {
 protected:
  testing::ScopedEnv env = testing::ScopedEnv::without_proxies();
  RelayServiceFake relay;
  OllamaFake ollama;
  // After the fakes: its idle connections close before the servers stop.
  std::shared_ptr<HttpTransport> transport = make_http_transport();
  // Shared by the helpers' calls; only the stop test requests it.
  core::StopSignal stop;

  RelayClient relay_client() const { return RelayClient(relay.base_url() + "/ ", transport); }
  OllamaClient ollama_client() const { return OllamaClient(ollama.base_url(), transport); }
  // Only the pairing token is set; the first test shows the body is then exactly
  // {"pairingToken":"tok"}, so empty fields are left out.
  BridgeHeartbeat heartbeat() const {
    BridgeHeartbeat hb;
    hb.pairing_token = "tok";
    return hb;
  }
};

// No bridge settings are set on the fake, so the reply's interval is the fake's default of 30000
// ms. The check also pins method, body and headers.
TEST_F(RelayLoopbackTest, HeartbeatReachesTheServiceAsSent) {
  const auto body = post_bridge_state(relay_client(), kHeartbeatPath, heartbeat());
  ASSERT_TRUE(body.has_value()) << body.error().display();
  const auto reply = parse_bridge_reply(*body);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->heartbeat_interval_ms, 30000u);

  const auto requests = relay.requests(RelayEndpoint::Heartbeat);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, R"({"pairingToken":"tok"})");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("user-agent"), "j4-workspace-relay/0.1.0");
}

// The fake requires "other" but gets "tok". The 401 maps to Unauthorized, and the status is kept
// for display.
TEST_F(RelayLoopbackTest, UnauthorizedCarriesItsStatus) {
  relay.require_token("other");
  const auto result =
      post_job_result(relay_client(), "tok", "j1", FailedOutcome{RelayErrorCode::BridgeError});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code(), RelayErrorCode::Unauthorized);
  EXPECT_EQ(result.error().reported_status(), 401);
}

// A 500 maps to RelayError, and the status 500 is kept.
TEST_F(RelayLoopbackTest, ServerErrorIsRelayError) {
  relay.push_reply(RelayEndpoint::Heartbeat, Reply::json(R"({"error":"boom"})", 500));
  const auto result = post_bridge_state(relay_client(), kHeartbeatPath, heartbeat());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code(), RelayErrorCode::RelayError);
  EXPECT_EQ(result.error().reported_status(), 500);
}

// The fake holds the claim for twice the hang bound. The future must be ready within one bound,
// which shows that the stop closed the connection rather than waiting out the hold.
TEST_F(RelayLoopbackTest, AStopClosesAClaimTheRelayHoldsAndEndsItAsATransportFailure) {
  relay.set_claim_hold(2 * testing::kHangBound);
  auto claim =
      std::async(std::launch::async, [&] { return claim_job(relay_client(), "tok", stop); });
  // The stop is requested only after the claim has reached the fake, so it interrupts an open
  // request rather than preventing one.
  ASSERT_TRUE(relay.wait_for(RelayEndpoint::Claim, 1, testing::kHangBound));
  stop.request_stop();
  ASSERT_TRUE(relay.wait_for_abandoned_claims(1, testing::kHangBound));
  ASSERT_EQ(claim.wait_for(testing::kHangBound), std::future_status::ready);
  const auto result = claim.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), RelayCallError::transport(kClaimPath, TransportClass::Unreachable));

  // The job that comes next is kept for a live claim.
  relay.queue_job(RelayServiceFake::complete_job("j1", "m", "p", false));
  core::StopSignal live;
  const auto next = claim_job(relay_client(), "tok", live);
  ASSERT_TRUE(next.has_value());
  ASSERT_TRUE(std::holds_alternative<ClaimedJob>(*next));
  EXPECT_EQ(std::get<ClaimedJob>(*next).job_id, "j1");
}

// A 307 comes back as an http_status error for the claim path. The /elsewhere route receives no
// request, so the redirect was not followed.
TEST_F(RelayLoopbackTest, RedirectIsAReplyNotFollowed) {
  relay.server().on("POST", "/elsewhere", Reply::json(R"({"job":null})"));
  relay.push_reply(RelayEndpoint::Claim, Reply::redirect(relay.server().url("/elsewhere"), 307));
  const auto result = claim_job(relay_client(), "tok", stop);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), RelayCallError::http_status(kClaimPath, 307));
  EXPECT_TRUE(relay.server().requests_to("/elsewhere").empty());
}

// A refused connection is a transport failure of class Unreachable. It maps to RelayUnreachable
// with no HTTP status.
TEST_F(RelayLoopbackTest, RefusedConnectionIsUnreachableWithoutStatus) {
  testing::RefusedPort refused;
  const auto result =
      post_bridge_state(RelayClient(refused.url(""), transport), kPairPath, heartbeat());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, RelayCallError::Kind::Transport);
  EXPECT_EQ(result.error().transport_class, TransportClass::Unreachable);
  EXPECT_EQ(result.error().code(), RelayErrorCode::RelayUnreachable);
  EXPECT_EQ(result.error().reported_status(), std::nullopt);
}

// Two over-cap replies are queued, one for each value of the second flag. Both calls must fail as
// Protocol transport errors, which map to RelayUnreachable.
TEST_F(RelayLoopbackTest, OversizedReplyIsAProtocolFailure) {
  relay.push_reply(RelayEndpoint::Heartbeat, Reply::oversized(kMaxResponseBytes + 1, false));
  relay.push_reply(RelayEndpoint::Heartbeat, Reply::oversized(kMaxResponseBytes + 1, true));
  for (int i = 0; i < 2; ++i) {
    const auto result = post_bridge_state(relay_client(), kHeartbeatPath, heartbeat());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), RelayCallError::transport(kHeartbeatPath, TransportClass::Protocol));
    EXPECT_EQ(result.error().code(), RelayErrorCode::RelayUnreachable);
  }
}

// The prefix {"pad":" is 8 bytes and the suffix "} is 2, so the body holds cap minus 10 x's and
// totals exactly kMaxResponseBytes.
TEST_F(RelayLoopbackTest, ReplyAtTheCapIsAccepted) {
  std::string body = R"({"pad":")";
  body += std::string(kMaxResponseBytes - body.size() - 2, 'x');
  body += "\"}";
  relay.push_reply(RelayEndpoint::Heartbeat, Reply::json(body));
  const auto result = post_bridge_state(relay_client(), kHeartbeatPath, heartbeat());
  ASSERT_TRUE(result.has_value()) << result.error().display();
  EXPECT_EQ(result->size(), kMaxResponseBytes);
}

// With both proxy variables pointing at the recording proxy, only the non-loopback relay call goes
// through it. The proxy refuses that call. The loopback relay and Ollama calls go direct, which is
// why the proxy's target list holds the single heartbeat URL.
TEST_F(RelayLoopbackTest, RelayGoesThroughTheProxyUnlessOnLoopbackAndOllamaNever) {
  testing::RecordingProxy proxy;
  env.set("http_proxy", proxy.url()).set("HTTP_PROXY", proxy.url());
  const auto proxied = make_http_transport();  // reads the environment per call or at build
  // 0.0.0.0 stands in for a relay on another machine: it is not a loopback
  // address, so the call goes to the proxy, which refuses to forward it.
  const std::string elsewhere = "http://0.0.0.0:" + std::to_string(relay.server().port());
  EXPECT_FALSE(post_bridge_state(RelayClient(elsewhere, proxied), kHeartbeatPath, heartbeat()));
  ASSERT_TRUE(
      post_bridge_state(RelayClient(relay.base_url(), proxied), kHeartbeatPath, heartbeat()));
  ollama.set_models({{"llama3", 1}});
  const auto models = list_ollama_models(OllamaClient(ollama.base_url(), proxied));
  ASSERT_TRUE(models.has_value());
  EXPECT_EQ(models->size(), 1u);

  EXPECT_EQ(proxy.targets(), std::vector<std::string>{elsewhere + "/public/v1/bridges/heartbeat"});
  EXPECT_EQ(relay.requests(RelayEndpoint::Heartbeat).size(), 1u);
  EXPECT_EQ(ollama.requests(OllamaFake::kTagsPath).size(), 1u);
}

// Queued replies are used in order, one per call. A 404 maps to ModelNotFound, a 500 maps to
// OllamaError, and both keep their status. A refused port maps to OllamaUnreachable with no
// status.
TEST_F(RelayLoopbackTest, OllamaStatusesAndRefusal) {
  ollama.push_reply(OllamaFake::kChatPath, Reply::json(R"({"error":"model 'x' not found"})", 404));
  ollama.push_reply(OllamaFake::kChatPath, Reply::json(R"({"error":"boom"})", 500));
  CompleteRequest job{"x", "hi", std::nullopt, std::nullopt, std::nullopt, true};
  EXPECT_EQ(ollama_chat_streamed(ollama_client(), job, stop, {}).error(),
            (OllamaError{RelayErrorCode::ModelNotFound, 404}));
  EXPECT_EQ(ollama_chat_streamed(ollama_client(), job, stop, {}).error(),
            (OllamaError{RelayErrorCode::OllamaError, 500}));

  testing::RefusedPort refused;
  EXPECT_EQ(list_ollama_models(OllamaClient(refused.url(""), transport)).error(),
            (OllamaError{RelayErrorCode::OllamaUnreachable, std::nullopt}));
}

TEST_F(RelayLoopbackTest, StreamedChatOverHttpInChosenPieces) {
  const std::string body =
      OllamaFake::chat_ndjson({"Ol\u00e1", " mundo", " \U0001F600"}, {"stop", 4, 3});
  // Cuts inside the multi-byte characters and between lines.
  const auto accent = body.find("\u00e1") + 1;
  const auto emoji = body.find("\U0001F600") + 2;
  ollama.push_reply(OllamaFake::kChatPath, OllamaFake::chat_stream(body, {1, accent, emoji}));
  CompleteRequest job{"m", "hi", std::nullopt, std::nullopt, std::nullopt, true};
  std::vector<std::string> outputs;
  const auto outcome = ollama_chat_streamed(ollama_client(), job, stop,
                                            [&](auto, auto all) { outputs.emplace_back(all); });
  ASSERT_TRUE(outcome.has_value()) << relay_error_code_name(outcome.error().code);
  EXPECT_EQ(*outcome, (CompleteOutcome{"Ol\u00e1 mundo \U0001F600", "stop", 4, 3}));
  // Each callback output is a whole decoded string, never half a character, even though the pieces
  // split characters.
  EXPECT_EQ(outputs,
            (std::vector<std::string>{"Ol\u00e1", "Ol\u00e1 mundo", "Ol\u00e1 mundo \U0001F600"}));
}

// The callback requests a stop on its first output while the fake is blocked before its second
// piece. The chat must return without the rest of the stream and report BridgeError with no
// status.
TEST_F(RelayLoopbackTest, StopWhileOllamaIsSilentEndsTheStream) {
  // After the first line the fake falls silent until the test lets it go on.
  std::promise<void> release;
  auto released = release.get_future().share();
  const std::string body = OllamaFake::chat_ndjson({"a", "b"});
  // The single cut sits just after the first newline, so piece 0 is exactly the first chat line.
  Reply reply = OllamaFake::chat_stream(body, {body.find('\n') + 1});
  reply.before_piece = [released](std::size_t index) {
    // Piece 1 waits up to 30 s for the release, keeping the connection silent while the client
    // should be reacting to the stop.
    if (index == 1) released.wait_for(30s);
  };
  ollama.push_reply(OllamaFake::kChatPath, reply);
  CompleteRequest job{"m", "hi", std::nullopt, std::nullopt, std::nullopt, true};
  std::vector<std::string> outputs;
  const auto outcome = ollama_chat_streamed(ollama_client(), job, stop, [&](auto, auto all) {
    outputs.emplace_back(all);
    stop.request_stop();
  });
  // Released only after the chat has returned, so the fake can finish its reply and stop.
  release.set_value();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), (OllamaError{RelayErrorCode::BridgeError, std::nullopt}));
  EXPECT_EQ(outputs, std::vector<std::string>{"a"});
}

// Each address passes is_loopback_url, yet every listing fails as OllamaUnreachable, and the
// fake's tags path receives no request at all.
TEST_F(RelayLoopbackTest, LoopbackAddressThatTheClientReadsDifferentlyNeverConnects) {
  const std::string port = std::to_string(ollama.server().port());
  for (const std::string& url :
       {"http://localhost:" + port + "abc", "http://127.0.0.1:" + port + ":" + port,
        "http://localhost:+" + port, "http://[::1]:" + port + "x"}) {
    ASSERT_TRUE(is_loopback_url(url)) << url;
    const auto models = list_ollama_models(OllamaClient(url, transport));
    ASSERT_FALSE(models.has_value()) << url;
    EXPECT_EQ(models.error().code, RelayErrorCode::OllamaUnreachable) << url;
  }
  EXPECT_TRUE(ollama.requests(OllamaFake::kTagsPath).empty());
}

}  // namespace
}  // namespace j4::relay
