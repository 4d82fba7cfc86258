/*
 * Drives the portable service fake through real portable API clients, one for the desktop and one
 * per console instance secret, and checks what the model answers across request, approve, redeem,
 * mode, heartbeat and stop, its error codes and its scripted replies. Each test gets a fixture
 * that registers the desktop and one console on a manual clock before building the clients, so
 * tests move time by hand and can check expiry to the millisecond. The fake's call record is
 * checked for count, order and content.
 */
#include "testing/portable_service_fake.hpp"

#include <gtest/gtest.h>

#include "core/mesh/peer_token.hpp"
#include "portable/portable_api_client.hpp"
#include "portable/portable_state.hpp"
#include "testing/scoped_env.hpp"

namespace j4::testing {
namespace {

using core::json::Json;
using portable::PortableApiClient;
using namespace std::chrono_literals;

// The same id and token go to add_host and to the desktop client; a client with another token gets
// "invalid_token", as ErrorCodes shows.
constexpr const char* kHostId = "desk-1";
constexpr const char* kHostToken = "host-token";

// The desktop and a console run, each with its own client, against one fake
// whose time the test moves.
class PortableServiceFakeTest : public ::testing::Test {
 protected:
  // Runs from the initializer of console_peer, so it relies on member order: service is built
  // before it, and the clients that read console_peer are built after it.
  CreatedConsole register_peers() {
    service.add_host(kHostId, kHostToken);
    return service.add_console(kHostId, "Desk console", "ed25519:console-key");
  }

  // The credential stays the console's own; only the instance secret varies, so a client made with
  // another secret acts as a copy of the drive.
  PortableApiClient console_client(std::string secret) {
    return portable::make_portable_api_client(service.base_url(), console_peer.peer_id,
                                              console_peer.token, std::move(secret));
  }

  core::Result<Json> as_host(Json body) {
    return portable::portable_api_call(host, std::move(body));
  }
  core::Result<Json> as_console(Json body) {
    return portable::portable_api_call(console, std::move(body));
  }

  // Folds a result into one string for EXPECT_EQ: "ok" on success, otherwise the error's code
  // text, for example "portable_changed", or "invalid_json" when the body was not JSON.
  static std::string code_of(const core::Result<Json>& reply) {
    return reply ? "ok" : reply.error().code_text();
  }

  // Requests access, approves it with `code` and redeems it: an active session.
  std::string open_session(const char* code = "01234567", bool allow_receive = true,
                           bool allow_transmit = false) {
    // Uses EXPECT rather than ASSERT because the helper returns a value; on a failed request the
    // id is empty and the later steps fail too, without aborting the helper.
    const auto requested = as_console({{"op", "request"}});
    EXPECT_TRUE(requested.has_value());
    const std::string id = requested ? portable::request_id_text(*requested) : "";
    EXPECT_TRUE(as_host({{"op", "approve"},
                         {"requestId", id},
                         {"code", code},
                         {"allowReceive", allow_receive},
                         {"allowTransmit", allow_transmit}})
                    .has_value());
    // The clock has not moved since the approve, so the code is still within its lifetime here.
    EXPECT_EQ(code_of(as_console({{"op", "redeem"}, {"requestId", id}, {"code", code}})), "ok");
    return id;
  }

  // Declared first, so it is in place before the clients are made and is restored only after every
  // other member has gone.
  ScopedEnv env = ScopedEnv::without_proxies();
  // The fake reads its monotonic time from this shared clock, so advance_ms in a test moves the
  // service's time.
  std::shared_ptr<core::ManualClock> clock = std::make_shared<core::ManualClock>(0, 1'000'000);
  PortableServiceFake service{clock};
  CreatedConsole console_peer = register_peers();
  PortableApiClient host =
      portable::make_portable_api_client(service.base_url(), kHostId, kHostToken);
  // Requests made through this client are bound to "secret-A".
  PortableApiClient console = console_client("secret-A");
};

TEST_F(PortableServiceFakeTest, CarriesAWholeExchangeFromRequestToStop) {
  // With no request, the desktop's poll carries only "state".
  EXPECT_EQ(as_host({{"op", "poll"}}).value(), (Json{{"state", "idle"}}));

  const auto requested = as_console({{"op", "request"}});
  ASSERT_TRUE(requested.has_value());
  EXPECT_EQ(portable::state_name(*requested), "pending");
  const std::string id = portable::request_id_text(*requested);
  ASSERT_FALSE(id.empty());

  // The desktop sees who asks.
  EXPECT_EQ(as_host({{"op", "poll"}}).value(), (Json{{"state", "pending"},
                                                     {"requestId", id},
                                                     {"consoleId", console_peer.peer_id},
                                                     {"label", "Desk console"},
                                                     {"publicKey", "ed25519:console-key"}}));

  ASSERT_TRUE(as_host({{"op", "approve"},
                       {"requestId", id},
                       {"code", "00012345"},
                       {"allowReceive", true},
                       {"allowTransmit", false}})
                  .has_value());
  // While approved, the console's view carries only the state and the request id.
  EXPECT_EQ(as_console({{"op", "poll"}}).value(), (Json{{"state", "approved"}, {"requestId", id}}));

  const auto redeemed = as_console({{"op", "redeem"}, {"requestId", id}, {"code", "00012345"}});
  ASSERT_TRUE(redeemed.has_value()) << redeemed.error().display();
  // "remainingMs" is the full 900000 because the clock has not moved since the redeem.
  EXPECT_EQ(*redeemed, (Json{{"state", "active"},
                             {"requestId", id},
                             {"mode", "off"},
                             {"allowReceive", true},
                             {"allowTransmit", false},
                             {"remainingMs", kPortableSessionLifetimeMs}}));

  const auto mode = as_console({{"op", "mode"}, {"requestId", id}, {"mode", "receive"}});
  ASSERT_TRUE(mode.has_value());
  EXPECT_EQ(portable::mode_text(*mode), "receive");
  const Json host_view = as_host({{"op", "poll"}}).value();
  EXPECT_EQ(portable::state_name(host_view), "active");
  EXPECT_EQ(portable::mode_text(host_view), "receive");
  EXPECT_EQ(host_view["publicKey"], "ed25519:console-key");

  // A stop by the desktop removes the request for both sides, so the console's later heartbeat on
  // that id gets "portable_changed".
  EXPECT_EQ(as_host({{"op", "stop"}, {"requestId", id}}).value(), (Json{{"state", "idle"}}));
  EXPECT_EQ(as_console({{"op", "poll"}}).value(), (Json{{"state", "idle"}}));
  EXPECT_EQ(code_of(as_console({{"op", "heartbeat"}, {"requestId", id}})), "portable_changed");

  // Every call was recorded with its credential and body.
  const auto calls = service.calls();
  // Eleven calls in order: poll, request, poll, approve, console poll, redeem, mode, poll, stop,
  // console poll, heartbeat; index 1 is therefore the console's request.
  ASSERT_EQ(calls.size(), 11u);
  EXPECT_EQ(calls[1].op, "request");
  EXPECT_EQ(calls[1].peer_id, console_peer.peer_id);
  EXPECT_EQ(calls[1].token, console_peer.token);
  // The recorded body carries the client's instance secret, and that secret is what the request is
  // bound to.
  EXPECT_EQ(calls[1].body["instanceSecret"], "secret-A");
  EXPECT_EQ(service.calls("approve").size(), 1u);
}

TEST_F(PortableServiceFakeTest, CreateIssuesACredentialThatTheServiceAccepts) {
  const auto created = as_host({{"op", "create"},
                                {"label", "Travel"},
                                {"publicKey", "ed25519:new"},
                                {"hostKey", "ed25519:host"},
                                {"address", "192.168.1.20"},
                                {"port", 47877}});
  ASSERT_TRUE(created.has_value()) << created.error().display();
  // The new console belongs to the desktop that sent "create".
  EXPECT_EQ((*created)["hostId"], kHostId);
  const std::string peer_id = (*created)["peerId"];
  const std::string token = (*created)["token"];
  // The issued token is in the peer-token form and names the same peer id that the reply gives.
  const auto parsed = core::mesh::parse_peer_token(token);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->peer_id, peer_id);

  PortableApiClient fresh =
      portable::make_portable_api_client(service.base_url(), peer_id, token, "secret-B");
  const auto requested = portable::portable_api_call(fresh, {{"op", "request"}});
  ASSERT_TRUE(requested.has_value()) << requested.error().display();
  // The desktop's view shows the label from the "create" body, so the request came from the new
  // console.
  EXPECT_EQ(as_host({{"op", "poll"}}).value()["label"], "Travel");

  const auto consoles = service.created_consoles();
  // Two entries: the fixture's add_console and this "create"; the list keeps the order of
  // registration.
  ASSERT_EQ(consoles.size(), 2u);
  EXPECT_EQ(consoles[1].request["address"], "192.168.1.20");
  EXPECT_EQ(consoles[1].request["port"], 47877);
}

TEST_F(PortableServiceFakeTest, ACopyOfTheDriveNeitherSeesNorStopsTheSession) {
  const std::string id = open_session();
  PortableApiClient copy = console_client("secret-of-the-copy");
  // The copy sees "idle" and cannot stop the session, since the request is bound to "secret-A".
  EXPECT_EQ(portable::portable_api_call(copy, {{"op", "poll"}}).value(), (Json{{"state", "idle"}}));
  EXPECT_EQ(code_of(portable::portable_api_call(copy, {{"op", "stop"}, {"requestId", id}})),
            "portable_changed");
  // The desktop already has a request, so a second one is refused.
  EXPECT_EQ(code_of(portable::portable_api_call(copy, {{"op", "request"}})), "portable_busy");
  EXPECT_EQ(portable::state_name(as_console({{"op", "poll"}}).value()), "active");
}

TEST_F(PortableServiceFakeTest, CodesAreValidOnceForTwoMinutes) {
  const std::string id = open_session("11112222");
  // Used once: the session is active and the code is spent.
  EXPECT_EQ(code_of(as_console({{"op", "redeem"}, {"requestId", id}, {"code", "11112222"}})),
            "portable_changed");
  ASSERT_TRUE(as_console({{"op", "stop"}, {"requestId", id}}).has_value());

  const auto again = as_console({{"op", "request"}});
  const std::string second = portable::request_id_text(again.value());
  EXPECT_NE(second, id);
  ASSERT_TRUE(as_host({{"op", "approve"},
                       {"requestId", second},
                       {"code", "33334444"},
                       {"allowReceive", true},
                       {"allowTransmit", true}})
                  .has_value());
  // Exactly 120000 ms after the approve the code has run out, so a code is good only for less than
  // two minutes; the failed redeem also removes the request, as the idle poll shows.
  clock->advance_ms(kPortableCodeLifetimeMs);
  EXPECT_EQ(code_of(as_console({{"op", "redeem"}, {"requestId", second}, {"code", "33334444"}})),
            "portable_session_expired");
  EXPECT_EQ(as_host({{"op", "poll"}}).value(), (Json{{"state", "idle"}}));
}

TEST_F(PortableServiceFakeTest, TheFifthWrongCodeClosesTheRequest) {
  const std::string id = portable::request_id_text(as_console({{"op", "request"}}).value());
  ASSERT_TRUE(as_host({{"op", "approve"},
                       {"requestId", id},
                       {"code", "12345678"},
                       {"allowReceive", true},
                       {"allowTransmit", false}})
                  .has_value());
  // Attempts one to four leave the request approved; the fifth removes it.
  for (int attempt = 1; attempt <= kPortableWrongCodeLimit; ++attempt) {
    EXPECT_EQ(code_of(as_console({{"op", "redeem"}, {"requestId", id}, {"code", "87654321"}})),
              "portable_code_invalid")
        << attempt;
    EXPECT_EQ(portable::state_name(as_host({{"op", "poll"}}).value()),
              attempt < kPortableWrongCodeLimit ? "approved" : "idle")
        << attempt;
  }
  // With the request gone, even the right code gets "portable_changed".
  EXPECT_EQ(code_of(as_console({{"op", "redeem"}, {"requestId", id}, {"code", "12345678"}})),
            "portable_changed");
}

TEST_F(PortableServiceFakeTest, RemainingTimeCountsDownAndHeartbeatsNeverExtendIt) {
  const std::string id = open_session();
  clock->advance_ms(30'000);
  const auto beat = as_console({{"op", "heartbeat"}, {"requestId", id}});
  ASSERT_TRUE(beat.has_value());
  // 900000 - 30000 = 870000: the heartbeat did not reset the count.
  EXPECT_EQ((*beat)["remainingMs"], kPortableSessionLifetimeMs - 30'000);
  clock->advance_ms(30'000);
  ASSERT_TRUE(as_console({{"op", "heartbeat"}, {"requestId", id}}).has_value());
  // The desktop's view gives the same countdown: 900000 - 60000 = 840000.
  EXPECT_EQ(as_host({{"op", "poll"}}).value()["remainingMs"], kPortableSessionLifetimeMs - 60'000);

  // Heartbeats every 30 s keep it alive to the 15th minute, and no longer.
  for (std::int64_t at = 60'000; at + 30'000 < kPortableSessionLifetimeMs; at += 30'000) {
    clock->advance_ms(30'000);
    ASSERT_TRUE(as_console({{"op", "heartbeat"}, {"requestId", id}}).has_value()) << at;
  }
  // This brings the clock to 900000, exactly the lifetime, so the session is expired at the 15th
  // minute, whatever the heartbeats.
  clock->advance_ms(30'000);
  EXPECT_EQ(code_of(as_console({{"op", "heartbeat"}, {"requestId", id}})),
            "portable_session_expired");
  EXPECT_EQ(as_host({{"op", "poll"}}).value(), (Json{{"state", "idle"}}));
  // An expired session no longer blocks a new request.
  EXPECT_TRUE(as_console({{"op", "request"}}).has_value());
}

TEST_F(PortableServiceFakeTest, ASessionExpiresWhenHeartbeatsStop) {
  const std::string id = open_session();
  // 44999 ms with no heartbeat: the session is still active.
  clock->advance_ms(kPortableHeartbeatGrace - 1);
  EXPECT_EQ(portable::state_name(as_host({{"op", "poll"}}).value()), "active");
  // Polls are not heartbeats.
  ASSERT_TRUE(as_console({{"op", "poll"}}).has_value());
  // At 45000 ms, exactly the grace, the session has expired.
  clock->advance_ms(1);
  EXPECT_EQ(as_host({{"op", "poll"}}).value(), (Json{{"state", "idle"}}));
  EXPECT_EQ(code_of(as_console({{"op", "mode"}, {"requestId", id}, {"mode", "receive"}})),
            "portable_session_expired");
}

TEST_F(PortableServiceFakeTest, ErrorCodes) {
  const std::string id = open_session("01234567", true, false);
  // The session was approved without transmit, so switching to "transmit" is refused.
  EXPECT_EQ(code_of(as_console({{"op", "mode"}, {"requestId", id}, {"mode", "transmit"}})),
            "portable_direction_denied");
  // A request id that is not the current one gets "portable_changed", as a stale id does.
  EXPECT_EQ(code_of(as_console({{"op", "mode"}, {"requestId", "other"}, {"mode", "off"}})),
            "portable_changed");
  EXPECT_EQ(code_of(as_console({{"op", "request"}})), "portable_busy");

  PortableApiClient wrong_token =
      portable::make_portable_api_client(service.base_url(), kHostId, "nope");
  // A wrong token for a known peer and an unknown peer give the same error.
  EXPECT_EQ(code_of(portable::portable_api_call(wrong_token, {{"op", "poll"}})), "invalid_token");
  PortableApiClient unknown = portable::make_portable_api_client(service.base_url(), "who", "t");
  EXPECT_EQ(code_of(portable::portable_api_call(unknown, {{"op", "poll"}})), "invalid_token");

  // Stops the session first, so the next request fails for lack of a host and not with
  // "portable_busy".
  ASSERT_TRUE(as_host({{"op", "stop"}, {"requestId", id}}).has_value());
  service.set_host_available(false);
  EXPECT_EQ(code_of(as_console({{"op", "request"}})), "portable_host_unavailable");
  EXPECT_EQ(code_of(as_host({{"op", "create"},
                             {"label", "x"},
                             {"publicKey", "k"},
                             {"hostKey", "h"},
                             {"address", "a"},
                             {"port", 1}})),
            "portable_host_unavailable");
  service.set_host_available(true);

  service.revoke_peer(console_peer.peer_id);
  EXPECT_EQ(code_of(as_console({{"op", "request"}})), "peer_revoked");
  // The desktop may not send console operations nor an instance secret.
  EXPECT_EQ(code_of(as_host({{"op", "request"}})), "invalid_request");
  EXPECT_EQ(code_of(as_host({{"op", "poll"}, {"instanceSecret", "x"}})), "invalid_request");
}

TEST_F(PortableServiceFakeTest, ScriptedRepliesComeFirstAndAreRecorded) {
  // Scripted replies are used in order: a JSON error body comes back as its "error" code, an HTML
  // page as "invalid_json", and the third poll reaches the model.
  service.push_reply(Reply::json(R"({"error":"portable_busy"})", 409));
  service.push_reply(Reply::text("<html>", 502));
  EXPECT_EQ(code_of(as_host({{"op", "poll"}})), "portable_busy");
  EXPECT_EQ(code_of(as_host({{"op", "poll"}})), "invalid_json");
  EXPECT_EQ(code_of(as_host({{"op", "poll"}})), "ok");
  // Scripted answers are recorded like the rest, so all three polls count.
  EXPECT_EQ(service.calls("poll").size(), 3u);
  // The three polls have already arrived, so this returns true without waiting for the timeout.
  EXPECT_TRUE(service.wait_for_calls("poll", 3, 1s));
}

TEST_F(PortableServiceFakeTest, AReplyForOnePeerWaitsForThatPeersCall) {
  // Tied to the desktop: the console's call passes it by and gets the model's answer.
  service.push_reply_for(kHostId, Reply::text("<html>", 502));
  EXPECT_EQ(code_of(as_console({{"op", "poll"}})), "ok");
  EXPECT_EQ(code_of(as_host({{"op", "poll"}})), "invalid_json");
  EXPECT_EQ(code_of(as_host({{"op", "poll"}})), "ok");
}

TEST_F(PortableServiceFakeTest, ALostAnswerIsCarriedOutButTheCallerGetsTheStandIn) {
  const auto requested = as_console({{"op", "request"}});
  ASSERT_TRUE(requested.has_value());
  const std::string id = portable::request_id_text(*requested);
  ASSERT_TRUE(as_host({{"op", "approve"},
                       {"requestId", id},
                       {"code", "01234567"},
                       {"allowReceive", true},
                       {"allowTransmit", false}})
                  .has_value());
  // Queued after the approve, so only the redeem's answer is replaced.
  service.lose_next_answer(Reply::text("<html>gateway time-out</html>", 504));
  EXPECT_EQ(code_of(as_console({{"op", "redeem"}, {"requestId", id}, {"code", "01234567"}})),
            "invalid_json");
  // The poll shows the redeem took effect even though its caller got the gateway page.
  const auto polled = as_console({{"op", "poll"}});
  ASSERT_TRUE(polled.has_value());
  EXPECT_EQ(portable::state_name(*polled), "active");
  EXPECT_EQ(portable::request_id_text(*polled), id);
}

}  // namespace
}  // namespace j4::testing
