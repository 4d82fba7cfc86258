/*
 * Tests the host worker end to end against an in-process fake portable service. The fixture gives
 * the service, the driver and the worker one manual clock, and keeps the host's secrets in a
 * memory store. A WorkerDriver supplies the worker's wait, which lets a test run a set number of
 * turns or send a command that takes one turn. A LinkRecorder records media link starts instead of
 * running links. A second API client plays the console: it requests access, redeems codes and sets
 * modes. Events are compared as the driver's one-line descriptions.
 */
#include "host/host_worker.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/mesh/peer_token.hpp"
#include "core/secret/secret_store_memory.hpp"
#include "core/util/base64.hpp"
#include "portable/audio_test_support.hpp"
#include "portable/portable_api_client.hpp"
#include "portable/portable_state.hpp"
#include "portable/portable_text.hpp"
#include "testing/portable_service_fake.hpp"
#include "testing/portable_texts.hpp"
#include "testing/scoped_env.hpp"
#include "testing/test_secret_store.hpp"
#include "testing/worker_driver.hpp"

namespace j4::host {
namespace {

using core::json::Json;
using portable::PortableText;
using portable::WorkerEvent;
using testing::describe_event;
namespace command = portable::command;
namespace event = portable::event;

// The host's peer id. host_token embeds it, and the wrong-peer case builds a token for another id
// in the same shape.
constexpr const char* kHostId = "desk-1";

using j4::testing::text;

class HostWorkerTest : public ::testing::Test {
 public:
  HostWorkerTest() {
    // A fixed language lets text() produce exactly the strings the worker sends.
    portable::settle_process_language(portable::PortableLanguage::EnUs);
    service.add_host(kHostId, host_token);
    console_peer = service.add_console(kHostId, "Desk console", "ed25519:console-key");
    console.emplace(portable::make_portable_api_client(service.base_url(), console_peer.peer_id,
                                                       console_peer.token, "secret-A"));
    // The cell takes ownership of memory. The host token then goes into the peer's token slot,
    // where start() looks for it.
    EXPECT_TRUE(cell->preset(std::unique_ptr<core::secret::SecretStore>(memory)));
    EXPECT_TRUE(slots().token->set(host_token));

    config.enrollment.base_url = service.base_url() + "/";
    config.enrollment.peer_id = kHostId;
    config.enrollment.label = "Desk";
    config.enrollment.profile = core::mesh::IsolationProfile::Open;
    config.enrollment.active = true;
    config.enrollment.paired = true;
    config.listen_address = "127.0.0.1";
    // Slots come from the fixture's cell instead of the process-wide store, so each test sees only
    // its own credential and key.
    config.secret_slots = [cell = cell](std::string_view peer_id) {
      return core::secret::mesh_secret_slots(peer_id, *cell);
    };
    // Session deadlines follow the same manual clock the service and the driver hold.
    config.timing = {clock, portable::sleep_pause};
    // Replacing the real command wait is what lets turns() and send() run and count turns.
    config.wait = driver.wait();
    // No real media link runs; each start's MediaLinkConfig is recorded for inspection.
    config.run_link = links.body();
  }

  core::secret::MeshSecretSlots slots() { return core::secret::mesh_secret_slots(kHostId, *cell); }

  // Starts the worker and waits until its start steps are done.
  void start() {
    ASSERT_TRUE(driver.start([&] { return start_host_worker(config); }));
  }
  void turns(int count) { ASSERT_TRUE(driver.turns(count)); }
  void send(portable::WorkerCommand command) { ASSERT_TRUE(driver.send(std::move(command))); }
  std::vector<WorkerEvent> take_events() { return driver.take_events(); }
  std::vector<std::string> events() { return driver.events(); }

  core::Result<Json> as_console(Json body) { return portable::portable_api_call(*console, body); }
  // The console asks for access; its request id.
  std::string console_requests() {
    auto requested = as_console({{"op", "request"}});
    EXPECT_TRUE(requested.has_value());
    return requested ? portable::request_id_text(*requested) : std::string();
  }
  // The host approves `id` and the console redeems the code it was shown.
  void approve_and_redeem(const std::string& id, bool allow_receive = true,
                          bool allow_transmit = true) {
    send(command::Approve{id, allow_receive, allow_transmit});
    std::string code;
    // Keeps only the Code event and drops the turn's others. A refused approval leaves code empty,
    // and the size check then fails.
    for (auto& e : take_events()) {
      if (auto* c = std::get_if<event::Code>(&e)) code = c->code;
    }
    ASSERT_EQ(code.size(), 8u);
    ASSERT_TRUE(as_console({{"op", "redeem"}, {"requestId", id}, {"code", code}}).has_value());
  }

  // A session of this run in `mode` (the worker started), its link started
  // and the turn's events taken; the request id.
  std::string running_session(const std::string& mode) {
    const std::string id = console_requests();
    approve_and_redeem(id);
    // A mode other than off is what lets the next turn's rules start a session.
    EXPECT_TRUE(as_console({{"op", "mode"}, {"requestId", id}, {"mode", mode}}).has_value());
    turns(1);
    // The link body runs on its own thread, so the test waits for its start instead of assuming it
    // when turns() returns.
    EXPECT_TRUE(links.wait_for(1));
    // Discards that turn's events so callers start from an empty list.
    events();
    return id;
  }

  testing::ScopedEnv env = testing::ScopedEnv::without_proxies();
  std::shared_ptr<core::ManualClock> clock = std::make_shared<core::ManualClock>(0, 1'000'000);
  testing::PortableServiceFake service{clock};
  std::string host_token =
      std::string(core::mesh::peer_token_prefix()) + kHostId + "_" + std::string(43, 'h');
  testing::CreatedConsole console_peer;
  std::optional<portable::PortableApiClient> console;
  // Ownership passes to cell in the constructor.
  core::secret::MemorySecretStore* memory = new core::secret::MemorySecretStore();
  std::shared_ptr<core::secret::SecretStoreCell> cell =
      std::make_shared<core::secret::SecretStoreCell>(j4::testing::desktop_keyring_service(),
                                                      nullptr);
  testing::WorkerDriver driver{clock};
  testing::LinkRecorder links;
  HostWorkerConfig config;
};

// Each start failure, including an enrollment that is not paired, must reach the UI as exactly one
// Message followed by Ended.
TEST_F(HostWorkerTest, AStartThatFailsSendsOneMessageThenEndedAndCallsNothing) {
  struct Case {
    std::string what;
    std::function<void(HostWorkerTest&)> arrange;
    PortableText shown;
  };
  const std::vector<Case> cases = {
      {"no peer credential", [](HostWorkerTest& t) { ASSERT_TRUE(t.slots().token->remove()); },
       PortableText::CheckPairing},
      {"not paired", [](HostWorkerTest& t) { t.config.enrollment.paired = false; },
       PortableText::CheckPairing},
      {"a credential of another peer",
       [](HostWorkerTest& t) {
         ASSERT_TRUE(t.slots().token->set(std::string(core::mesh::peer_token_prefix()) + "desk-2_" +
                                          std::string(43, 'x')));
       },
       PortableText::CheckPairing},
      {"a stored link key that does not load",
       [](HostWorkerTest& t) { ASSERT_TRUE(t.slots().key->set("AAAA")); },
       PortableText::GenericFailure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostWorkerTest& t = *this;
    // Each case resets the token, removes any stored key and restores the config afterwards, so
    // one case's arrangement does not leak into the next.
    const auto saved = t.config;
    ASSERT_TRUE(t.slots().token->set(t.host_token));
    ASSERT_TRUE(t.slots().key->remove());
    c.arrange(t);
    auto started = start_host_worker(t.config);
    ASSERT_TRUE(started.has_value());
    portable::WorkerHandle handle = std::move(*started);
    std::vector<std::string> seen;
    // A real-time upper bound; the loop stops at the first Ended.
    while (auto e = handle.events.recv_for(std::chrono::seconds(60))) {
      seen.push_back(describe_event(*e));
      if (std::holds_alternative<event::Ended>(*e)) break;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Message " + text(c.shown), "Ended"}));
    portable::shutdown_portable_worker(handle);
    t.config = saved;
  }
  // No case reached the service, since a failed start returns before the first poll.
  EXPECT_TRUE(service.calls().empty());
}

// The first start finds no key and stores one. After driver.stop(), a second start must load that
// same key: its base64 form must equal the slot, and the slot must be unchanged.
TEST_F(HostWorkerTest, TheFirstStartStoresTheLinkKeyThatLaterStartsPresent) {
  start();
  turns(1);
  const auto stored = slots().key->get();
  ASSERT_TRUE(stored.has_value());
  driver.stop();

  const std::string id = console_requests();
  start();
  approve_and_redeem(id);
  ASSERT_TRUE(as_console({{"op", "mode"}, {"requestId", id}, {"mode", "receive"}}).has_value());
  turns(1);
  ASSERT_TRUE(links.wait_for(1));
  EXPECT_EQ(core::encode_base64(links.at(0).own_key->document()), *stored);
  EXPECT_EQ(slots().key->get(), stored);
}

TEST_F(HostWorkerTest, ApprovesARequestShowsTheCodeAndRunsTheSessionOnceRedeemed) {
  start();
  EXPECT_TRUE(events().empty()) << "nothing is sent before the first turn";
  turns(1);
  EXPECT_EQ(events(), std::vector<std::string>{"State idle"});

  const std::string id = console_requests();
  turns(1);
  auto seen = take_events();
  ASSERT_EQ(seen.size(), 1u);
  const Json pending = std::get<event::State>(seen[0]).state;
  EXPECT_EQ(portable::state_name(pending), "pending");
  EXPECT_EQ(pending["label"], "Desk console");

  // Receive allowed, transmit not; the approve body must carry both flags unchanged.
  send(command::Approve{id, true, false});
  // The code, then the state after the approval in the same turn.
  auto approved = take_events();
  ASSERT_EQ(approved.size(), 2u);
  const std::string code = std::get<event::Code>(approved[0]).code;
  // generate_access_code gives an 8-character code.
  EXPECT_EQ(code.size(), 8u);
  EXPECT_EQ(describe_event(approved[1]), "State approved");
  const auto approvals = service.calls("approve");
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_EQ(approvals[0].body, (Json{{"op", "approve"},
                                     {"requestId", id},
                                     {"code", code},
                                     {"allowReceive", true},
                                     {"allowTransmit", false}}));

  ASSERT_TRUE(as_console({{"op", "redeem"}, {"requestId", id}, {"code", code}}).has_value());
  turns(1);
  // Active with mode "off": no session yet, and the link line says so.
  EXPECT_EQ(events(), (std::vector<std::string>{"State active",
                                                "LinkStatus " + text(PortableText::AudioOff)}));
  EXPECT_EQ(links.count(), 0u);

  // Receive mode lets this turn's rules start the session. The link has not set its own status
  // yet, so the line reads ConnectingAudio.
  ASSERT_TRUE(as_console({{"op", "mode"}, {"requestId", id}, {"mode", "receive"}}).has_value());
  turns(1);
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "State active", "LinkStatus " + text(PortableText::ConnectingAudio)}));
  ASSERT_TRUE(links.wait_for(1));
  const portable::MediaLinkConfig link = links.at(0);
  EXPECT_EQ(link.request_id, id);
  EXPECT_EQ(link.mode, "receive");
  EXPECT_FALSE(link.target.has_value());
  // The link takes the console's public key and peer id from the session state.
  EXPECT_EQ(link.session_state["publicKey"], "ed25519:console-key");
  EXPECT_EQ(link.session_state["consoleId"], console_peer.peer_id);

  // Further polls keep the session.
  turns(3);
  EXPECT_EQ(links.count(), 1u);
  EXPECT_FALSE(link.stop->is_set());
  events();

  // Stop: the request is stopped at the service and no session starts again
  // in that turn, though the generation moved on before the command arrived.
  send(command::Stop{});
  // stop_media_session runs first in the Stop turn, so the link's stop flag is set once send()
  // returns.
  EXPECT_TRUE(link.stop->is_set());
  const auto stops = service.calls("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].body, (Json{{"op", "stop"}, {"requestId", id}}));
  EXPECT_EQ(events(), std::vector<std::string>{"State idle"});
  EXPECT_EQ(links.count(), 1u);
}

TEST_F(HostWorkerTest, PollsOnceEachTurnWhetherACommandCameOrNot) {
  start();
  turns(3);
  EXPECT_EQ(service.calls("poll").size(), 3u);
  // Four Approve commands cost four turns: 4 approve calls, and 3 + 4 = 7 polls.
  for (int i = 0; i < 4; ++i) send(command::Approve{"no-such-request", true, false});
  EXPECT_EQ(service.calls("approve").size(), 4u);
  EXPECT_EQ(service.calls("poll").size(), 7u);
  // A refused approval shows its message and no code.
  const auto seen = events();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "Code"), 0);
  EXPECT_NE(std::find_if(seen.begin(), seen.end(),
                         [](const std::string& line) { return line.starts_with("Message "); }),
            seen.end());
  // The console's commands are turns without a command.
  send(command::RequestAccess{});
  send(command::Redeem{"r", "00000000"});
  // Two more command turns give 9 polls; 9 polls + 4 approves = 13 calls in all.
  EXPECT_EQ(service.calls("poll").size(), 9u);
  EXPECT_EQ(service.calls().size(), 13u);
}

TEST_F(HostWorkerTest, ARequestThisRunDidNotApproveIsStoppedAndReportedClosed) {
  // An approval of an earlier run, which this run never made.
  const std::string id = console_requests();
  auto earlier = portable::make_portable_api_client(service.base_url(), kHostId, host_token);
  // An approval made with the host's token outside the worker stands for an earlier run; this
  // run's approved_ never names it.
  ASSERT_TRUE(portable::portable_api_call(earlier, {{"op", "approve"},
                                                    {"requestId", id},
                                                    {"code", "12345678"},
                                                    {"allowReceive", true},
                                                    {"allowTransmit", true}})
                  .has_value());
  start();
  // The first turn already reports closed and makes exactly one stop call for that request.
  turns(1);
  EXPECT_EQ(events(), std::vector<std::string>{"State closed"});
  const auto stops = service.calls("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].body, (Json{{"op", "stop"}, {"requestId", id}}));

  // This run's own approval is left alone.
  const std::string second = console_requests();
  send(command::Approve{second, true, false});
  events();
  turns(2);
  // Two further turns keep this run's request approved, and the stop count stays at one.
  EXPECT_EQ(events(), (std::vector<std::string>{"State approved", "State approved"}));
  EXPECT_EQ(service.calls("stop").size(), 1u);
}

TEST_F(HostWorkerTest, AFailedPollDuringASessionKeepsTheSessionAndTheApprovedRequest) {
  start();
  running_session("transmit");
  const portable::MediaLinkConfig link = links.at(0);
  // The link reports itself connected, so the LinkStatus after a failed poll can be checked to be
  // the link's own text.
  link.link_status->set(text(PortableText::AudioConnected));

  // The window keeps the session it showed and gets the error's text.
  service.push_reply(testing::Reply::bad_gateway());
  turns(1);
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "State active", "Message " + text(PortableText::GenericFailure),
                          "LinkStatus " + text(PortableText::AudioConnected)}));
  EXPECT_FALSE(link.stop->is_set());
  EXPECT_TRUE(service.calls("stop").empty());

  // The next successful poll takes the error's text back and keeps the same
  // session and its link.
  turns(2);
  // First turn: the empty Message, then State and LinkStatus. Second turn: no Message, because the
  // flag was already cleared.
  EXPECT_EQ(events(),
            (std::vector<std::string>{
                "Message ", "State active", "LinkStatus " + text(PortableText::AudioConnected),
                "State active", "LinkStatus " + text(PortableText::AudioConnected)}));
  EXPECT_EQ(links.count(), 1u);
  EXPECT_FALSE(link.stop->is_set());
  EXPECT_TRUE(service.calls("stop").empty());
}

TEST_F(HostWorkerTest, AFailedPollsTextIsTakenBackOnlyWhileItIsTheLastMessage) {
  start();
  service.push_reply(testing::Reply::bad_gateway());
  turns(1);
  EXPECT_EQ(events(), (std::vector<std::string>{"State idle",
                                                "Message " + text(PortableText::GenericFailure)}));
  turns(1);
  EXPECT_EQ(events(), (std::vector<std::string>{"Message ", "State idle"}));

  // A refused approval's message since: the successful poll leaves it.
  service.push_reply(testing::Reply::bad_gateway());
  turns(1);
  events();
  send(command::Approve{"no-such-request", true, false});
  EXPECT_EQ(events(),
            (std::vector<std::string>{"Message " + text(PortableText::AlreadyBusy), "State idle"}));
  turns(1);
  EXPECT_EQ(events(), std::vector<std::string>{"State idle"});
}

TEST_F(HostWorkerTest, WhileThePollsFailTheSessionsDeadlineStillEndsIt) {
  start();
  // Its turn is the last successful poll: the deadline is 45 s ahead.
  const std::string id = running_session("receive");
  const portable::MediaLinkConfig link = links.at(0);

  // 22 failed turns of 2 s, the console's heartbeats keeping the session
  // active at the service: 44 s, short of the deadline.
  const auto failed_turn = [&] {
    ASSERT_TRUE(as_console({{"op", "heartbeat"}, {"requestId", id}}).has_value());
    service.push_reply(testing::Reply::bad_gateway());
    turns(1);
  };
  // 22 turns of 2 s each bring the clock to 44 s, which is still short of the 45 s deadline.
  for (int i = 0; i < 22; ++i) failed_turn();
  EXPECT_FALSE(link.stop->is_set());
  EXPECT_TRUE(service.calls("stop").empty());

  // The 23rd failed turn brings the clock to 46 s, past the deadline, so the watcher stops the
  // link.
  failed_turn();  // 46 s
  // Awaited, because the watcher acts on its own thread and not within the turn.
  EXPECT_TRUE(portable::testing::eventually([&] { return link.stop->is_set(); }));
  events();

  // The service still reports the session active: the next successful poll
  // stops it there once, and no new session starts.
  turns(1);
  // The failure text is taken back first. Then the rules stop the request that the service still
  // reports active, and the state shows closed.
  EXPECT_EQ(events(), (std::vector<std::string>{"Message ", "State closed"}));
  const auto stops = service.calls("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].body, (Json{{"op", "stop"}, {"requestId", id}}));
  EXPECT_EQ(links.count(), 1u);
}

TEST_F(HostWorkerTest, TheLinkLineSaysAudioOffOnceTheSessionEndsWhileTheRequestIsActive) {
  start();
  const std::string id = running_session("receive");
  links.at(0).link_status->set(text(PortableText::AudioConnected));
  turns(1);
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "State active", "LinkStatus " + text(PortableText::AudioConnected)}));

  // The console turns the audio off: the session ends, the request stays.
  ASSERT_TRUE(as_console({{"op", "mode"}, {"requestId", id}, {"mode", "off"}}).has_value());
  // The first turn sees mode off and stops the link. The second shows AudioOff staying while the
  // request stays active.
  turns(2);
  EXPECT_TRUE(links.at(0).stop->is_set());
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "State active", "LinkStatus " + text(PortableText::AudioOff),
                          "State active", "LinkStatus " + text(PortableText::AudioOff)}));
}

TEST_F(HostWorkerTest, AnEndedLinkIsStoppedAtTheServiceOnce) {
  start();
  running_session("receive");
  // Setting the link's stop flag from outside stands for the link ending on its own.
  links.at(0).stop->request_stop();  // the link ended by itself
  turns(2);
  // The first turn stops the request at the service and shows closed; the second shows idle, and
  // no new link starts.
  EXPECT_EQ(events(), (std::vector<std::string>{"State closed", "State idle"}));
  EXPECT_EQ(service.calls("stop").size(), 1u);
  EXPECT_EQ(links.count(), 1u);
}

TEST_F(HostWorkerTest, ShutdownStopsTheCurrentRequestAndEndsWithEnded) {
  start();
  const std::string id = console_requests();
  turns(1);
  events();
  // Shutdown ends the worker in its own turn before that turn's poll, so only the earlier turn's
  // poll is counted.
  driver.post(command::Shutdown{});
  EXPECT_EQ(driver.events_until_ended(), std::vector<std::string>{"Ended"});
  const auto stops = service.calls("stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].body, (Json{{"op", "stop"}, {"requestId", id}}));
  EXPECT_EQ(service.calls("poll").size(), 1u);
}

TEST_F(HostWorkerTest, AClosedCommandChannelEndsTheWorkerLikeShutdown) {
  start();
  turns(1);
  events();
  // Replacing the handle's command sender with an empty one is how this test closes the worker's
  // command channel.
  driver.handle().commands = core::Sender<portable::WorkerCommand>();
  EXPECT_EQ(driver.events_until_ended(), std::vector<std::string>{"Ended"});
  EXPECT_TRUE(service.calls("stop").empty());  // the idle state names no request
}

}  // namespace
}  // namespace j4::host
