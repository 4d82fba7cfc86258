/*
 * Checks the relay fake through a real HTTP client: default and queued replies, the token check,
 * the job queue, and holds that end through a late job, a departed client or the fake's
 * destruction. Proxy variables are unset first so that requests go straight to the loopback
 * server.
 */
#include "testing/relay_service_fake.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/http/http_client.hpp"
#include "testing/hang_bound.hpp"
#include "testing/scoped_env.hpp"

namespace j4::testing {
namespace {

using namespace std::chrono_literals;
using core::http::Client;
using core::http::Request;
using testing::kHangBound;

class RelayServiceFakeTest : public ::testing::Test {
 protected:
  // Declared first, so the environment is cleared before the relay and client are built and is
  // restored only after they are destroyed.
  ScopedEnv env = ScopedEnv::without_proxies();
  RelayServiceFake relay;
  Client client{{.use_env_proxy = false}};

  // A transport failure is reported as a test failure, and an empty Response is returned so
  // callers can still compare fields.
  core::http::Response post(RelayEndpoint endpoint, std::string body) const {
    Request request;
    request.method = "POST";
    request.url = relay.base_url() + std::string(relay_endpoint_path(endpoint));
    request.headers.push_back({"content-type", "application/json"});
    request.body = std::move(body);
    auto reply = client.send(request);
    EXPECT_TRUE(reply.has_value());
    return reply ? *reply : core::http::Response{};
  }
};

TEST_F(RelayServiceFakeTest, DefaultReplies) {
  // The fields in order are heartbeat interval, base URL, bridge id and name; only the pair reply
  // includes the bridge object.
  relay.set_bridge_settings({20000, "http://127.0.0.1:11434", "b-1", "Desk"});
  EXPECT_EQ(post(RelayEndpoint::Pair, R"({"pairingToken":"code"})").body,
            R"({"heartbeatIntervalMs":20000,"ollamaBaseUrl":"http://127.0.0.1:11434",)"
            R"("bridge":{"bridgeId":"b-1","name":"Desk"}})");
  EXPECT_EQ(post(RelayEndpoint::Heartbeat, R"({"pairingToken":"t"})").body,
            R"({"heartbeatIntervalMs":20000,"ollamaBaseUrl":"http://127.0.0.1:11434"})");
  EXPECT_EQ(post(RelayEndpoint::Claim, R"({"pairingToken":"t"})").body, R"({"job":null})");
  EXPECT_EQ(post(RelayEndpoint::Partial, "{}").status, 200);
  EXPECT_EQ(post(RelayEndpoint::Result, "{}").body, R"({"ok":true})");
  const auto bodies = relay.bodies(RelayEndpoint::Pair);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["pairingToken"], "code");
}

TEST_F(RelayServiceFakeTest, QueuedRepliesComeFirstInOrder) {
  // Once both queued replies are used, the third call falls back to the default {"ok":true} with
  // status 200.
  relay.push_reply(RelayEndpoint::Result, Reply::json("{}", 409));
  relay.push_reply(RelayEndpoint::Result, Reply::empty(500));
  EXPECT_EQ(post(RelayEndpoint::Result, "{}").status, 409);
  EXPECT_EQ(post(RelayEndpoint::Result, "{}").status, 500);
  EXPECT_EQ(post(RelayEndpoint::Result, "{}").status, 200);
}

TEST_F(RelayServiceFakeTest, TokenCheck) {
  relay.require_token("right");
  // The queued 202 survives the two refused calls because the token is checked before the queue is
  // read.
  relay.push_reply(RelayEndpoint::Heartbeat, Reply::json("{}", 202));
  EXPECT_EQ(post(RelayEndpoint::Heartbeat, R"({"pairingToken":"wrong"})").status, 401);
  EXPECT_EQ(post(RelayEndpoint::Heartbeat, "not json").status, 401);
  EXPECT_EQ(post(RelayEndpoint::Heartbeat, R"({"pairingToken":"right"})").status, 202);
}

TEST_F(RelayServiceFakeTest, JobsGoToClaimsInOrder) {
  relay.queue_job(RelayServiceFake::complete_job("j1", "m", "p", true));
  relay.queue_job(RelayServiceFake::embed_job("j2", "e", {"a", "b"}));
  EXPECT_EQ(post(RelayEndpoint::Claim, "{}").body,
            R"({"job":{"jobId":"j1","kind":"complete","request":{"modelId":"m","prompt":"p",)"
            R"("stream":true}}})");
  EXPECT_EQ(post(RelayEndpoint::Claim, "{}").body,
            R"({"job":{"jobId":"j2","kind":"embed","request":{"modelId":"e","input":["a","b"]}}})");
  EXPECT_EQ(post(RelayEndpoint::Claim, "{}").body, R"({"job":null})");
}

TEST_F(RelayServiceFakeTest, HeldClaimGetsAJobQueuedMeanwhile) {
  relay.set_claim_hold(60s);
  std::thread later([&] {
    // Waiting until the claim is counted makes sure the job arrives while the claim is held, not
    // before it.
    ASSERT_TRUE(relay.wait_for(RelayEndpoint::Claim, 1, 30s));
    relay.queue_job(RelayServiceFake::complete_job("late", "m", "p", false));
  });
  const auto reply = post(RelayEndpoint::Claim, "{}");
  later.join();
  EXPECT_NE(reply.body.find(R"("jobId":"late")"), std::string::npos) << reply.body;
}

TEST_F(RelayServiceFakeTest, AHeldClaimWhoseClientLeavesIsAbandonedAndTakesNoJob) {
  // A hold of twice the bound means the claim cannot end on its own within any of the waits below.
  relay.set_claim_hold(2 * kHangBound);
  core::StopSignal cancel;
  std::thread claimer([&] {
    Request request;
    request.method = "POST";
    request.url = relay.base_url() + std::string(relay_endpoint_path(RelayEndpoint::Claim));
    request.body = "{}";
    request.cancel = &cancel;
    EXPECT_FALSE(client.send(request).has_value());
  });
  ASSERT_TRUE(relay.wait_for(RelayEndpoint::Claim, 1, kHangBound));
  cancel.request_stop();  // the client closes its connection
  claimer.join();
  ASSERT_TRUE(relay.wait_for_abandoned_claims(1, kHangBound));
  relay.queue_job(RelayServiceFake::complete_job("kept", "m", "p", false));
  // The abandoned claim took no job, so the job queued afterwards goes to this next claim.
  EXPECT_NE(post(RelayEndpoint::Claim, "{}").body.find(R"("jobId":"kept")"), std::string::npos);
}

TEST(RelayServiceFakeLifetimeTest, ClosingReleasesAHeldClaim) {
  ScopedEnv env = ScopedEnv::without_proxies();
  auto relay = std::make_unique<RelayServiceFake>();
  relay->set_claim_hold(600s);
  const std::string url =
      relay->base_url() + std::string(relay_endpoint_path(RelayEndpoint::Claim));
  std::string answer;
  // The claim runs on its own client and thread because the relay must be destroyed while the
  // claim is still held.
  std::thread claimer([url, &answer] {
    Request request;
    request.method = "POST";
    request.url = url;
    request.body = "{}";
    auto reply = Client({.use_env_proxy = false}).send(request);
    answer = reply ? reply->body : "failed";
  });
  ASSERT_TRUE(relay->wait_for(RelayEndpoint::Claim, 1, 30s));
  relay.reset();  // ends the hold at once: the claim is answered with no job
  claimer.join();
  EXPECT_EQ(answer, R"({"job":null})");
}

}  // namespace
}  // namespace j4::testing
