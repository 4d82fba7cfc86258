// A whole bridge exchange, driven step by step against the loopback fakes:
// heartbeat with the installed models, a claim that returns a streamed chat,
// the chat against Ollama with partial results, and the final result.

#include <gtest/gtest.h>

#include "relay/address_text.hpp"
#include "relay/host_health.hpp"
#include "relay/ollama_client.hpp"
#include "relay/relay_client.hpp"
#include "relay/relay_replies.hpp"
#include "testing/ollama_fake.hpp"
#include "testing/relay_service_fake.hpp"
#include "testing/scoped_env.hpp"

namespace j4::relay {
namespace {

using testing::OllamaFake;
using testing::RelayEndpoint;
using testing::RelayServiceFake;

// Runs one full bridge round against the two fakes, then checks the exact bodies each fake
// recorded. The checks cover the heartbeat, the Ollama chat, three partials with their sequence
// numbers and the final result.
TEST(RelayExchangeTest, HeartbeatClaimStreamedChatPartialsAndResult) {
  // Proxy variables are cleared, so every call below goes straight to the loopback fakes.
  testing::ScopedEnv env = testing::ScopedEnv::without_proxies();
  RelayServiceFake relay;
  OllamaFake ollama;
  // The relay fake accepts only this token, so every successful call below also shows that the
  // token was sent.
  relay.require_token("bridge-token");
  // The heartbeat reply carries these settings back: a 15000 ms interval and the Ollama fake's own
  // address, which the chat later uses.
  relay.set_bridge_settings({15000, ollama.base_url(), "b-7", "Desk"});
  // The size 4661224676 does not fit in 32 bits; the heartbeat body check shows it arrives
  // unchanged.
  ollama.set_models({{"llama3:8b", 4661224676ull}});
  // Three content pieces, then a final line with stop reason "stop", 9 tokens in and 3 out; these
  // numbers reappear in the result body.
  const std::string body = OllamaFake::chat_ndjson({"Hello", ", ", "world"}, {"stop", 9, 3});
  // The body is delivered in pieces cut at offsets 5, 70 and 71, so the client has to rejoin lines
  // that span pieces.
  ollama.push_reply(OllamaFake::kChatPath, OllamaFake::chat_stream(body, {5, 70, 71}));
  relay.queue_job(RelayServiceFake::complete_job("job-1", "llama3:8b", "Say hello", true));

  const auto transport = make_http_transport();
  const RelayClient relay_client(relay.base_url(), transport);
  // This stop is never requested, so both claims run to completion.
  core::StopSignal no_stop;
  HostFacts facts;
  // These facts and the name "Desk" produce the platform text "Linux 6.1.0 (linux) — Desk" seen
  // later in the heartbeat body.
  facts.os_release = "6.1.0";
  facts.hostname = "desk";
  const FixedHostProbe probe(facts);

  // Heartbeat with the models Ollama lists.
  const auto models = list_ollama_models(OllamaClient(ollama.base_url(), transport));
  ASSERT_TRUE(models.has_value());
  // A CPU figure of 12.4 shows up as cpuPercent 12 in the recorded heartbeat body.
  BridgeHeartbeat hb{"bridge-token", platform_text(probe, "Desk"), build_health(probe, 12.4),
                     *models};
  const auto hb_body = post_bridge_state(relay_client, kHeartbeatPath, hb);
  ASSERT_TRUE(hb_body.has_value()) << hb_body.error().display();
  const auto reply = parse_bridge_reply(*hb_body);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->heartbeat_interval_ms, 15000u);
  ASSERT_TRUE(reply->ollama_base_url.has_value());
  // The reply's Ollama address must pass the loopback check before the chat client is built from
  // it.
  ASSERT_TRUE(is_loopback_url(*reply->ollama_base_url));

  // Claim: a streamed chat job.
  const auto claim = claim_job(relay_client, "bridge-token", no_stop);
  ASSERT_TRUE(claim.has_value()) << claim.error().display();
  // A claim yields a variant; a queued job comes back as ClaimedJob, and an empty queue comes back
  // as NoJob.
  const auto* job = std::get_if<ClaimedJob>(&*claim);
  ASSERT_NE(job, nullptr);
  const auto* complete = std::get_if<CompleteRequest>(&job->request);
  ASSERT_NE(complete, nullptr);
  EXPECT_TRUE(complete->stream);

  // The chat, posting the whole output so far after each piece.
  core::StopSignal stop;
  // Pre-incremented in the callback, so the partials carry seq 1, 2 and 3.
  std::uint64_t seq = 0;
  const OllamaClient ollama_client(*reply->ollama_base_url, transport);
  const auto outcome = ollama_chat_streamed(
      ollama_client, *complete, stop, [&](std::string_view, std::string_view output) {
        EXPECT_TRUE(post_partial_result(relay_client, "bridge-token", job->job_id, output, ++seq));
      });
  ASSERT_TRUE(outcome.has_value()) << relay_error_code_name(outcome.error().code);
  ASSERT_TRUE(post_job_result(relay_client, "bridge-token", job->job_id, *outcome));

  // What the service received.
  const auto heartbeats = relay.bodies(RelayEndpoint::Heartbeat);
  ASSERT_EQ(heartbeats.size(), 1u);
  EXPECT_EQ(heartbeats[0]["platform"], "Linux 6.1.0 (linux) \u2014 Desk");
  EXPECT_EQ(heartbeats[0]["health"]["cpuPercent"], 12);
  EXPECT_EQ(heartbeats[0]["installedModels"][0]["name"], "llama3:8b");
  EXPECT_EQ(heartbeats[0]["installedModels"][0]["sizeBytes"], 4661224676ull);

  const auto chats = ollama.bodies(OllamaFake::kChatPath);
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0]["model"], "llama3:8b");
  EXPECT_EQ(chats[0]["stream"], true);
  EXPECT_EQ(chats[0]["messages"][0]["content"], "Say hello");

  const auto partials = relay.bodies(RelayEndpoint::Partial);
  ASSERT_EQ(partials.size(), 3u);
  // Each partial accumulates the pieces: "Hello", then "Hello, ", then "Hello, world".
  const char* expected_outputs[] = {"Hello", "Hello, ", "Hello, world"};
  for (std::size_t i = 0; i < partials.size(); ++i) {
    EXPECT_EQ(partials[i]["jobId"], "job-1");
    EXPECT_EQ(partials[i]["seq"], i + 1);
    EXPECT_EQ(partials[i]["partialOutput"], expected_outputs[i]);
  }
  const auto results = relay.requests(RelayEndpoint::Result);
  ASSERT_EQ(results.size(), 1u);
  // Compared byte for byte, so both the field order and the omission of absent fields are pinned.
  EXPECT_EQ(results[0].body,
            R"({"pairingToken":"bridge-token","jobId":"job-1","ok":true,"output":"Hello, world",)"
            R"("tokensIn":9,"tokensOut":3,"stopReason":"stop"})");

  // The queue is empty now: the next claim has no job.
  const auto next = claim_job(relay_client, "bridge-token", no_stop);
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(std::holds_alternative<NoJob>(*next));
}

}  // namespace
}  // namespace j4::relay
