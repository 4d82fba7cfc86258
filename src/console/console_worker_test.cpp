/*
 * Tests the console worker turn by turn against a fake mesh service. The rig supplies a manual
 * clock, a fixture drive, a fake presence source and a recorder that stands in for the media link
 * thread. ConsoleWorkerRig puts these into a ConsoleWorkerConfig. Each test starts the worker
 * through start_console_worker, moves it forward with the driver's turns or commands, and compares
 * the events it sent, described as text, and the ops the fake received. The desktop's approvals
 * and stops go through a second client holding the host's token, so a request passes through
 * pending, approved and active as it would at the service.
 */
#include "console/console_worker.hpp"

#include <gtest/gtest.h>

#include "console/console_test_support.hpp"
#include "core/mesh/peer_token.hpp"
#include "portable/audio_test_support.hpp"
#include "portable/portable_api_client.hpp"
#include "portable/portable_state.hpp"
#include "portable/portable_text.hpp"
#include "testing/portable_service_fake.hpp"
#include "testing/portable_texts.hpp"
#include "testing/presence_fake.hpp"
#include "testing/scoped_env.hpp"
#include "testing/worker_driver.hpp"

namespace j4::console {
namespace {

using core::json::Json;
using portable::PortableText;
namespace command = portable::command;

using testing::kHostId;

using j4::testing::text;

// A canned answer for push_reply. The body is serialized, so the fake returns it as the service's
// JSON would be read.
j4::testing::Reply json_reply(int status, Json body) {
  j4::testing::Reply reply;
  reply.status = status;
  reply.content_type = "application/json";
  reply.body = body.dump();
  return reply;
}

// The console worker against the fake, with the desktop's part played by the
// test through its own client.
struct ConsoleWorkerRig {
  ConsoleWorkerRig() {
    // English is settled first so that the text(...) expectations match the messages the worker
    // translates.
    portable::settle_process_language(portable::PortableLanguage::EnUs);
    service.add_host(kHostId, host_token);
    const auto peer = service.add_console(kHostId, "Travel console", "ed25519:console-key");
    // The peer id and token come from the fake's registration and replace sample_config's. The
    // address, port, host key and host id stay from the sample, and the link target checks compare
    // against them.
    config.config = testing::sample_config(service.base_url() + "/");
    config.config.peer_id = peer.peer_id;
    config.config.token = peer.token;
    config.start_drive = drive.drive();
    config.drives = drive.drives;
    config.presence = presence.factory();
    config.timing = {clock, portable::sleep_pause};
    config.wait = driver.wait();
    // The link body is the recorder's. Each started link is recorded, and the tests read its mode,
    // target, stop flag and status line.
    config.run_link = links.body();
  }

  void start() {
    ASSERT_TRUE(driver.start([&] { return start_console_worker(config); }));
  }
  void turns(int count) { ASSERT_TRUE(driver.turns(count)); }
  void send(portable::WorkerCommand command) { ASSERT_TRUE(driver.send(std::move(command))); }
  std::vector<std::string> events() { return driver.events(); }
  // The ops the service received from the console, in order.
  std::vector<std::string> console_ops() {
    std::vector<std::string> ops;
    for (const auto& call : service.calls()) {
      if (call.peer_id == config.config.peer_id) ops.push_back(call.op);
    }
    return ops;
  }

  core::Result<Json> as_host(Json body) { return portable::portable_api_call(host, body); }
  // The console asks; the desktop approves with `code`. The request id.
  std::string requested_and_approved(const std::string& code, bool allow_receive = true,
                                     bool allow_transmit = false) {
    send(command::RequestAccess{});
    // The request id is read from the host's view of the service, because the console's own events
    // only carry the state.
    const std::string id = portable::request_id_text(service.host_view(kHostId));
    EXPECT_TRUE(as_host({{"op", "approve"},
                         {"requestId", id},
                         {"code", code},
                         {"allowReceive", allow_receive},
                         {"allowTransmit", allow_transmit}})
                    .has_value());
    return id;
  }
  // A redeemed session receiving audio, its link started; its events taken.
  std::string receiving_session() {
    // Only receiving is allowed. The first test shows that a mode change moves the generation past
    // the turn's snapshot, so the link starts on the turn after SetMode, not on SetMode's own
    // turn.
    const std::string id = redeemed_session(true, false);
    send(command::SetMode{id, "receive"});
    turns(1);
    EXPECT_TRUE(links.wait_for(1));
    // Drains this setup's events, so the caller's next events() shows only what follows.
    events();
    return id;
  }
  // An active session with mode "off" that this run redeemed.
  std::string redeemed_session(bool allow_receive = true, bool allow_transmit = false) {
    const std::string id = requested_and_approved("01234567", allow_receive, allow_transmit);
    send(command::Redeem{id, "01234567"});
    return id;
  }

  j4::testing::ScopedEnv env = j4::testing::ScopedEnv::without_proxies();
  std::shared_ptr<core::ManualClock> clock = std::make_shared<core::ManualClock>(0, 1'000'000);
  j4::testing::PortableServiceFake service{clock};
  // The host's token has the same shape as the console's sample token: the prefix, the id, an
  // underscore and 43 characters.
  std::string host_token =
      std::string(core::mesh::peer_token_prefix()) + kHostId + "_" + std::string(43, 'h');
  portable::PortableApiClient host =
      portable::make_portable_api_client(service.base_url(), kHostId, host_token);
  testing::PreparedDrive drive;
  j4::testing::PresenceFake presence;
  j4::testing::WorkerDriver driver{clock};
  j4::testing::LinkRecorder links;
  ConsoleWorkerConfig config;
};

// The fixture is also a rig, so TEST_F bodies use its members directly. Tests that loop over cases
// build a fresh rig for each case instead.
class ConsoleWorkerTest : public ::testing::Test, public ConsoleWorkerRig {};

TEST_F(ConsoleWorkerTest, RequestsRedeemsAndRunsTheClientLinkInTheChosenDirection) {
  start();
  // start() sends nothing. The first State comes only when the first turn's poll returns.
  EXPECT_TRUE(events().empty()) << "nothing is sent before the first turn";
  turns(1);
  EXPECT_EQ(events(), std::vector<std::string>{"State idle"});

  const std::string id = requested_and_approved("01234567", true, false);
  EXPECT_EQ(events(), std::vector<std::string>{"State pending"});
  turns(1);
  EXPECT_EQ(events(), std::vector<std::string>{"State approved"});

  // A wrong code: its message, then the state a second poll reports.
  send(command::Redeem{id, "99999999"});
  // The redeem fails outside active, so failed() polls again. Its Message comes first, then the
  // approved state that poll reports.
  EXPECT_EQ(events(), (std::vector<std::string>{"Message " + text(PortableText::CodeInvalid),
                                                "State approved"}));

  // The right code: the incorrect code's message no longer holds.
  send(command::Redeem{id, "01234567"});
  // The empty Message is message_after_turn clearing the wrong-code text as the state enters
  // active. LinkStatus says AudioOff because no session runs in mode "off".
  EXPECT_EQ(events(), (std::vector<std::string>{"Message ", "State active",
                                                "LinkStatus " + text(PortableText::AudioOff)}));
  EXPECT_EQ(links.count(), 0u);  // mode "off"

  // The mode changed the generation: the session starts at the next reply.
  send(command::SetMode{id, "receive"});
  // SetMode stops any session and calls "mode". The reply is active, but the generation changed
  // after this turn's snapshot, so no link starts until the next turn's poll.
  EXPECT_EQ(events(), (std::vector<std::string>{"State active",
                                                "LinkStatus " + text(PortableText::AudioOff)}));
  turns(1);
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "State active", "LinkStatus " + text(PortableText::ConnectingAudio)}));
  ASSERT_TRUE(links.wait_for(1));
  const portable::MediaLinkConfig link = links.at(0);
  EXPECT_EQ(link.request_id, id);
  EXPECT_EQ(link.mode, "receive");
  ASSERT_TRUE(link.target.has_value());
  EXPECT_EQ(link.target->address, config.config.address);
  EXPECT_EQ(link.target->port, config.config.port);
  EXPECT_EQ(link.target->host_key, config.config.host_key);
  EXPECT_EQ(link.target->host_id, config.config.host_id);

  // The transmit direction was not allowed: the service refuses it, the
  // session ends and, having been active, the request is stopped.
  send(command::SetMode{id, "transmit"});
  // The refusal fails a call while active. failed() stops the link, posts stop with the request id
  // and sets "closed" without a second poll, so no further link starts.
  EXPECT_TRUE(link.stop->is_set());
  EXPECT_EQ(events(), (std::vector<std::string>{"Message " + text(PortableText::DirectionDenied),
                                                "State closed"}));
  EXPECT_EQ(links.count(), 1u);

  // Every body carried the run's instance secret, the same each time.
  const auto calls = service.calls();
  // The secret is made once in the worker's start and kept by its client, so every console call
  // carries the same 43-character value.
  std::optional<std::string> secret;
  for (const auto& call : calls) {
    if (call.peer_id != config.config.peer_id) continue;
    const auto sent = core::json::get_string(call.body, "instanceSecret");
    ASSERT_TRUE(sent.has_value()) << call.op;
    EXPECT_EQ(sent->size(), 43u);
    if (!secret) secret = sent;
    EXPECT_EQ(sent, secret);
  }
  // Trace: the first turn's poll; request; the poll of the approval turn; the wrong redeem and
  // failed()'s poll; the right redeem; mode receive; the next turn's poll; the refused mode; the
  // stop posted by failed().
  EXPECT_EQ(console_ops(), (std::vector<std::string>{"poll", "request", "poll", "redeem", "poll",
                                                     "redeem", "mode", "poll", "mode", "stop"}));
}

TEST_F(ConsoleWorkerTest, WhileActiveAHeartbeatReplacesThePollOnceFifteenSecondsHavePassed) {
  start();
  const std::string id = redeemed_session();
  const std::size_t before = console_ops().size();
  // The heartbeat clock started with the worker; the commands above took no
  // virtual time, so the first heartbeat falls at 16 s (8 turns of 2 s).
  turns(12);
  const auto ops = console_ops();
  const std::vector<std::string> after(ops.begin() + static_cast<long>(before), ops.end());
  // Turn 8 reaches 16 000 ms, the first turn at or past the 15 000 ms interval, so it calls
  // heartbeat and resets the heartbeat clock to 16 000.
  EXPECT_EQ(after, (std::vector<std::string>{"poll", "poll", "poll", "poll", "poll", "poll", "poll",
                                             "heartbeat", "poll", "poll", "poll", "poll"}));
  const auto heartbeats = service.calls("heartbeat");
  ASSERT_EQ(heartbeats.size(), 1u);
  EXPECT_EQ(heartbeats[0].body["requestId"], id);
  // Four more turns reach 32 000 ms. That is 16 000 ms after the first heartbeat, the first turn
  // at least 15 000 ms later, so a second heartbeat is sent.
  turns(4);
  EXPECT_EQ(service.calls("heartbeat").size(), 2u);  // 16 s after the first
}

TEST_F(ConsoleWorkerTest, OutsideActiveItOnlyPolls) {
  start();
  turns(10);
  // Outside "active" a heartbeat is never chosen, so ten waits without a command give ten polls.
  EXPECT_EQ(console_ops(), std::vector<std::string>(10, "poll"));
}

TEST_F(ConsoleWorkerTest, AnActiveSessionThisRunDidNotRedeemIsStoppedAndClosed) {
  start();
  // A console restarted while its earlier session is still active.
  service.push_reply(json_reply(
      200,
      {{"state", "active"}, {"requestId", "r-old"}, {"mode", "receive"}, {"remainingMs", 9000}}));
  turns(1);
  EXPECT_EQ(events(), std::vector<std::string>{"State closed"});
  const auto stops = service.calls("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].body["requestId"], "r-old");
  EXPECT_EQ(links.count(), 0u);
}

TEST_F(ConsoleWorkerTest, OnePendingReplyClearsTheRedeemedMark) {
  start();
  const std::string id = redeemed_session();
  events();
  // A pending reply for the same request makes the session rules forget the redeemed mark. Leaving
  // "active" gives the AudioOff message.
  service.push_reply(json_reply(200, {{"state", "pending"}, {"requestId", id}}));
  turns(1);
  EXPECT_EQ(events(),
            (std::vector<std::string>{"Message " + text(PortableText::AudioOff), "State pending"}));
  // The same request active again is no longer this run's.
  turns(1);
  EXPECT_EQ(events(), (std::vector<std::string>{"Message ", "State closed"}));
  EXPECT_EQ(service.calls("stop").size(), 1u);
}

TEST_F(ConsoleWorkerTest, TheLinkLineSaysAudioOffOnceTheSessionEndsWhileTheRequestIsActive) {
  start();
  const std::string id = receiving_session();
  links.at(0).link_status->set(text(PortableText::AudioConnected));
  turns(1);
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "State active", "LinkStatus " + text(PortableText::AudioConnected)}));

  send(command::SetMode{id, "off"});
  EXPECT_TRUE(links.at(0).stop->is_set());
  turns(1);
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "State active", "LinkStatus " + text(PortableText::AudioOff),
                          "State active", "LinkStatus " + text(PortableText::AudioOff)}));
  EXPECT_EQ(links.count(), 1u);
}

// A gateway's page in place of an answer that the service did give.
j4::testing::Reply gateway_timeout() {
  // A 504 page that is not JSON, so the call fails with the generic failure message.
  return j4::testing::Reply::text("<html><body>504 Gateway Time-out</body></html>", 504);
}

TEST_F(ConsoleWorkerTest, ARedeemWhoseAnswerWasLostCountsAsThisRunsOnceAPollShowsItActive) {
  struct Case {
    std::string what;
    // After the redeem's answer was lost: what the redeem's turn sends.
    std::function<void(ConsoleWorkerRig&)> arrange;
    std::vector<std::string> redeem_turn;
    int turns_until_active;  // further turns before the poll that shows it
  };
  // Case 1: the poll inside failed() already shows the request active under the lost redeem's id,
  // so failed() returns that reply and the turn goes on as a success with no failure message. Case
  // 2: that poll receives the pushed 500, so the turn reports the generic failure and idle.
  // lost_redeem_ stays set because succeeded() never ran, and the next turn's poll matches it.
  const std::vector<Case> cases = {
      {"the poll after the failed call shows it", [](ConsoleWorkerRig&) {}, {}, 0},
      {"that poll fails as well; the next turn's shows it",
       [](ConsoleWorkerRig& t) {
         t.service.push_reply(json_reply(500, {{"error", "x"}}));
       },
       {"Message " + text(PortableText::GenericFailure), "State idle"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleWorkerRig t;
    t.start();
    const std::string id = t.requested_and_approved("01234567", true, false);
    t.events();
    // The fake carries out the next call, the redeem, but answers it with the gateway page.
    t.service.lose_next_answer(gateway_timeout());
    c.arrange(t);
    t.send(command::Redeem{id, "01234567"});
    std::vector<std::string> seen = t.events();
    if (c.turns_until_active > 0) {
      EXPECT_EQ(seen, c.redeem_turn);
      t.turns(c.turns_until_active);
      seen = t.events();
    }
    // No failure stays on screen; the session is this run's and goes on.
    EXPECT_EQ(seen, (std::vector<std::string>{"Message ", "State active",
                                              "LinkStatus " + text(PortableText::AudioOff)}));
    t.turns(2);
    EXPECT_EQ(t.events(), (std::vector<std::string>{
                              "State active", "LinkStatus " + text(PortableText::AudioOff),
                              "State active", "LinkStatus " + text(PortableText::AudioOff)}));
    // No stop was posted: the recovered redeem counted as accepted, so the rules remembered the
    // session as this run's.
    EXPECT_TRUE(t.service.calls("stop").empty());
    t.send(command::SetMode{id, "receive"});
    t.turns(1);
    EXPECT_TRUE(t.links.wait_for(1));
    EXPECT_TRUE(t.service.calls("stop").empty());
  }
}

TEST_F(ConsoleWorkerTest, ALostRedeemDoesNotMakeAnotherRequestThisRuns) {
  start();
  const std::string id = requested_and_approved("01234567");
  events();
  // This time the redeem itself is refused by the page. failed()'s poll still shows "approved", so
  // the failure message stays.
  service.push_reply(gateway_timeout());  // not carried out
  send(command::Redeem{id, "01234567"});
  EXPECT_EQ(events(), (std::vector<std::string>{"Message " + text(PortableText::GenericFailure),
                                                "State approved"}));
  turns(1);
  EXPECT_EQ(events(), std::vector<std::string>{"State approved"});
  // An active reply under another id does not match lost_redeem_. The mark is cleared, the redeem
  // is not counted as this run's, and the session is stopped and closed.
  service.push_reply(
      json_reply(200, {{"state", "active"}, {"requestId", "r-other"}, {"mode", "receive"}}));
  turns(1);
  EXPECT_EQ(events(), (std::vector<std::string>{"Message ", "State closed"}));
  const auto stops = service.calls("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].body["requestId"], "r-other");
  EXPECT_EQ(links.count(), 0u);
}

TEST_F(ConsoleWorkerTest, WhyASessionEndedStaysOnScreenUntilTheNextRequest) {
  struct Case {
    std::string what;
    std::function<void(ConsoleWorkerRig&, const std::string& id)> end;
    std::vector<std::string> ending_turn;
  };
  // Link failed: the link stops with CannotConnect while the service still reports active, so that
  // status becomes the turn's message before the rules close the request. Watcher: no status was
  // set, so AudioOff. Desktop: the service itself reports idle.
  const std::vector<Case> cases = {
      {"its link failed",
       [](ConsoleWorkerRig& t, const std::string&) {
         t.links.at(0).link_status->set(text(PortableText::CannotConnect));
         t.links.at(0).stop->request_stop();
       },
       {"Message " + text(PortableText::CannotConnect), "State closed"}},
      {"its watcher ended it",
       [](ConsoleWorkerRig& t, const std::string&) { t.links.at(0).stop->request_stop(); },
       {"Message " + text(PortableText::AudioOff), "State closed"}},
      {"the desktop ended it",
       [](ConsoleWorkerRig& t, const std::string& id) {
         ASSERT_TRUE(t.as_host({{"op", "stop"}, {"requestId", id}}).has_value());
       },
       {"Message " + text(PortableText::AudioOff), "State idle"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleWorkerRig t;
    t.start();
    const std::string id = t.receiving_session();
    c.end(t, id);
    t.turns(1);
    EXPECT_EQ(t.events(), c.ending_turn);
    // Later turns leave the reason alone (the request is gone at the service).
    t.turns(2);
    EXPECT_EQ(t.events(), (std::vector<std::string>{"State idle", "State idle"}));
  }
}

TEST_F(ConsoleWorkerTest, ARequestThatGoesAwayBeforeItIsRedeemedClearsTheMessage) {
  start();
  const std::string id = requested_and_approved("01234567");
  send(command::Redeem{id, "99999999"});
  // The pending State is still undrained from requested_and_approved, so it comes before the wrong
  // code's events.
  EXPECT_EQ(events(),
            (std::vector<std::string>{"State pending", "Message " + text(PortableText::CodeInvalid),
                                      "State approved"}));
  // The desktop denies it: neither "Requesting access..." nor the incorrect
  // code holds any more.
  ASSERT_TRUE(as_host({{"op", "stop"}, {"requestId", id}}).has_value());
  turns(2);
  // Only the first of the two turns sends the empty Message, as the request leaves "approved". The
  // second sends its state alone.
  EXPECT_EQ(events(), (std::vector<std::string>{"Message ", "State idle", "State idle"}));
}

TEST_F(ConsoleWorkerTest, StopNamesTheRequestOrNullButShutdownWithoutOneSendsNothing) {
  start();
  // With no request in the state, the stop carries an explicit null requestId. The service refuses
  // it, and failed() then polls.
  send(command::Stop{});
  const auto stops = service.calls("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_TRUE(stops[0].body.contains("requestId"));
  EXPECT_TRUE(stops[0].body["requestId"].is_null());
  events();

  // Shutdown makes no call: it stops the session and stop_named_request sends nothing without a
  // request id, then call_for returns nothing and the worker ends, sending only Ended.
  driver.post(command::Shutdown{});
  EXPECT_EQ(driver.events_until_ended(), std::vector<std::string>{"Ended"});
  // The service refused the stop of nothing; the poll after it was the
  // turn's last call, and Shutdown made none.
  EXPECT_EQ(console_ops(), (std::vector<std::string>{"stop", "poll"}));
}

TEST_F(ConsoleWorkerTest, ShutdownDuringASessionStopsItAndTheRequest) {
  start();
  const std::string id = receiving_session();
  // Shutdown stops the running link first, then posts one stop for the active request's id.
  driver.post(command::Shutdown{});
  EXPECT_EQ(driver.events_until_ended(), std::vector<std::string>{"Ended"});
  EXPECT_TRUE(links.at(0).stop->is_set());
  const auto stops = service.calls("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].body["requestId"], id);
}

TEST_F(ConsoleWorkerTest, AFailedCallOutsideActiveShowsItsMessageAndTheStateOfASecondPoll) {
  start();
  // A 503 with portable_host_unavailable shows the CheckPairing text. failed()'s second poll
  // returns idle, which is adopted.
  service.push_reply(json_reply(503, {{"error", "portable_host_unavailable"}}));
  send(command::RequestAccess{});
  EXPECT_EQ(events(), (std::vector<std::string>{"Message " + text(PortableText::CheckPairing),
                                                "State idle"}));
  // Both the call and the poll after it fail: idle, with only the first's message.
  service.push_reply(json_reply(401, {{"error", "invalid_token"}}));
  // The turn's poll gets the 401 and failed()'s poll the 500. The state falls back to idle, only
  // LinkRevoked is shown, and no stop is posted because the state was not active.
  service.push_reply(json_reply(500, {{"error", "x"}}));
  turns(1);
  EXPECT_EQ(events(),
            (std::vector<std::string>{"Message " + text(PortableText::LinkRevoked), "State idle"}));
  EXPECT_TRUE(service.calls("stop").empty());
}

TEST_F(ConsoleWorkerTest, AFailedCallWhileActiveStopsTheSessionAndClosesTheRequest) {
  start();
  const std::string id = receiving_session();
  // The 410 answers the turn's poll while active. The link is stopped, stop is posted under the
  // session's id, and the state becomes "closed".
  service.push_reply(json_reply(410, {{"error", "portable_session_expired"}}));
  turns(1);
  EXPECT_TRUE(links.at(0).stop->is_set());
  EXPECT_EQ(events(), (std::vector<std::string>{"Message " + text(PortableText::AccessExpired),
                                                "State closed"}));
  const auto stops = service.calls("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].body["requestId"], id);
  // Closed: the request button is back; a new request may be made.
  send(command::RequestAccess{});
  EXPECT_EQ(events(), std::vector<std::string>{"State pending"});
}

TEST_F(ConsoleWorkerTest, LocksOutWhenTheDriveGoesOrTheUserIsAway) {
  struct Case {
    std::string what;
    std::function<void(ConsoleWorkerRig&)> away;
  };
  const std::vector<Case> cases = {
      {"the drive pulled", [](ConsoleWorkerRig& t) { t.drive.fixture.pull(t.drive.stick); }},
      {"no input for 300 s", [](ConsoleWorkerRig& t) { t.presence.set_idle_ms(300'000); }},
      {"the session locked", [](ConsoleWorkerRig& t) { t.presence.set_locked(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleWorkerRig t;
    t.start();
    const std::string id = t.receiving_session();
    c.away(t);
    // The session's own watcher ends the link at once...
    EXPECT_TRUE(portable::testing::eventually([&] { return t.links.at(0).stop->is_set(); }));
    // ...the turn under way finds it ended and stops the request, and the
    // next one locks the console.
    t.driver.allow_timeouts(2);
    EXPECT_EQ(t.driver.events_until_ended(),
              (std::vector<std::string>{"Message " + text(PortableText::AudioOff), "State closed",
                                        "State idle",
                                        "Message " + text(PortableText::ConsoleLocked), "Ended"}));
    const auto stops = t.service.calls("stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].body["requestId"], id);
  }
  // Just under the idle limit the user counts as present.
  start();
  presence.set_idle_ms(299'999);
  turns(2);
  EXPECT_EQ(events(), (std::vector<std::string>{"State idle", "State idle"}));
}

TEST_F(ConsoleWorkerTest, ALockOutStopsTheRequestItHolds) {
  start();
  const std::string id = requested_and_approved("01234567");
  events();
  // The drive is pulled while the request is approved. lock_out still calls stop_named_request,
  // which posts stop with exactly op, requestId and the instance secret.
  drive.fixture.pull(drive.stick);
  driver.allow_timeouts(2);
  EXPECT_EQ(driver.events_until_ended(),
            (std::vector<std::string>{"State approved", "State idle",
                                      "Message " + text(PortableText::ConsoleLocked), "Ended"}));
  const auto stops = service.calls("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].body, (Json{{"op", "stop"},
                                 {"requestId", id},
                                 {"instanceSecret", stops[0].body["instanceSecret"]}}));
}

TEST_F(ConsoleWorkerTest, WithoutARandomSourceItSaysSoAndEndsWithoutACall) {
  config.instance_secret = [] {
    return core::Result<std::string>(core::fail_code("random_unavailable"));
  };
  // The driver is not used here: the worker's start fails before any turn, so events are read
  // straight from the handle until Ended.
  auto started = start_console_worker(config);
  ASSERT_TRUE(started.has_value());
  portable::WorkerHandle handle = std::move(*started);
  std::vector<std::string> seen;
  while (auto e = handle.events.recv_for(std::chrono::seconds(60))) {
    seen.push_back(j4::testing::describe_event(*e));
    if (std::holds_alternative<portable::event::Ended>(*e)) break;
  }
  // The random_unavailable error is shown with the generic failure text. start() returns false, so
  // run() and every service call are skipped, and Ended still follows.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"Message " + text(PortableText::GenericFailure), "Ended"}));
  // Shuts the handle down so the worker thread is finished before the rig is destroyed.
  portable::shutdown_portable_worker(handle);
  EXPECT_TRUE(service.calls().empty());
}

}  // namespace
}  // namespace j4::console
