// The relay worker on its own thread, over the real HTTP transport, against
// the relay and Ollama fakes, with a fake credential entry, a real database
// file and daemon threads on a clock whose waits last until the stop.

#include "relay/relay_worker.hpp"

#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <thread>

#include "core/store/local_store.hpp"
#include "core/store/relay_bridge.hpp"
#include "core/util/json.hpp"
#include "relay/relay_notice.hpp"
#include "relay/relay_runtime.hpp"
#include "testing/hang_bound.hpp"
#include "testing/idle_clock.hpp"
#include "testing/loopback_ports.hpp"
#include "testing/ollama_fake.hpp"
#include "testing/recording_logger.hpp"
#include "testing/relay_service_fake.hpp"
#include "testing/scoped_env.hpp"
#include "testing/secret_slot_fake.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tracking_spawner.hpp"

namespace j4::relay {
namespace {

using namespace std::chrono_literals;
using core::json::Json;
using core::store::RelayBridge;
using testing::RelayEndpoint;
using testing::Reply;

using j4::testing::kHangBound;
// Log target under which the worker's records are kept; the tests read its warnings and errors
// through this name.
constexpr const char* kWorkerTarget = "j4_workspace_suite::relay_runtime";

// The desktop's transport, except that a claim has no time limit of its own:
// only the relay's hold or the bridge ends it.
class UnboundedClaims final : public HttpTransport {
 public:
  // Wraps the transport that make_http_transport builds, so everything except the claim timing is
  // the desktop's own.
  explicit UnboundedClaims(std::shared_ptr<HttpTransport> inner) : inner_(std::move(inner)) {}
  std::expected<HttpResponse, ClassifiedError> send(const HttpRequest& request) const override {
    // Only a request whose URL ends in kClaimPath is altered; every other request, and every
    // stream, goes to the inner transport as it came.
    if (!request.url.ends_with(kClaimPath)) return inner_->send(request);
    HttpRequest unbounded = request;
    // Clearing timeouts.global on the copy removes only the overall limit of that claim and keeps
    // its other timeouts, so a claim the fake relay holds ends only when the relay answers or the
    // daemon ends it.
    unbounded.timeouts.global.reset();
    return inner_->send(unbounded);
  }
  std::expected<StreamResponse, ClassifiedError> stream(const HttpRequest& request,
                                                        const StreamReader& reader) const override {
    return inner_->stream(request, reader);
  }

 private:
  std::shared_ptr<HttpTransport> inner_;
};

// Each test gets its own temp database, fake relay, fake Ollama, credential slot and spawner;
// runtime_ holds the UI's side of the worker that launch starts.
class RelayWorkerTest : public ::testing::Test {
 protected:
  // Ollama lists one model, so pairing bodies and daemon status report exactly that entry with
  // this size.
  RelayWorkerTest() { ollama_.set_models({{"llama3:8b", 4661224676}}); }

  ~RelayWorkerTest() override {
    // On failure the recorded log is printed so that the worker's and daemons' messages can be
    // read next to the failed expectation.
    if (HasFailure()) {
      for (const auto& r : logger_.records()) std::cerr << r.target << ": " << r.message << "\n";
    }
    // Resetting the runtime stops the worker and its current daemon first; only after that can the
    // spawner's wait cover every thread, and it must end before the fakes those threads still call
    // are destroyed.
    runtime_.reset();
    // Daemons let go by the worker may still be inside a call: outlast them.
    EXPECT_TRUE(spawner_.wait_all_finished(kHangBound));
  }

  // The worker opens its own connection to this same file, so the helpers below can seed and
  // inspect rows independently of the worker.
  std::filesystem::path database() const { return dir_.file("notifications.sqlite3"); }

  // Each call opens a new connection that closes when the returned store goes out of scope.
  core::store::LocalStore store() { return core::store::open_local_store(database()).value(); }

  // A paired, lent bridge over the fakes.
  RelayBridge bridge_over_fakes(std::string id, std::string name, std::string machine) const {
    // relay_url and ollama_pinned_url point at the fakes; with a pinned address the daemon reports
    // OllamaSource::Pinned, and ollama_synced_url stays unset.
    RelayBridge bridge;
    bridge.relay_url = relay_.base_url();
    bridge.bridge_id = std::move(id);
    bridge.bridge_name = std::move(name);
    bridge.machine_name = std::move(machine);
    bridge.ollama_pinned_url = ollama_.base_url();
    bridge.lend = true;
    bridge.paired = true;
    return bridge;
  }

  // A stored paired, lent bridge and its credential.
  RelayBridge seed_lent(std::optional<std::string> credential = "old-code") {
    // Row and credential are written before launch, so the worker finds a lent, paired bridge when
    // it reads the row at start. Passing std::nullopt leaves the slot without a credential.
    const RelayBridge bridge = bridge_over_fakes("bridge-0", "Old", "Mesa");
    auto s = store();
    EXPECT_TRUE(core::store::save_relay_bridge(s, bridge));
    slot_.set_value(std::move(credential));
    return bridge;
  }

  // An ASSERT in this helper returns only from the helper; the calling test goes on after the
  // failure is recorded.
  void exec(const std::string& sql) {
    auto s = store();
    ASSERT_TRUE(s.connection().exec(sql));
  }

  // Called from launch, so unbounded_claims_ and the two wait fields must be set before start or
  // launch.
  RelayWorkerDeps deps() {
    RelayWorkerDeps deps;
    // The wrapper drops the overall time limit of claims only; without unbounded_claims_ the plain
    // desktop transport is used.
    deps.transport = unbounded_claims_ ? std::make_shared<UnboundedClaims>(make_http_transport())
                                       : make_http_transport();
    // IdleClock's waits last until the daemon is stopped, so the daemons' timing depends on that
    // stop and not on elapsed time.
    deps.clock = std::make_shared<testing::IdleClock>(1'700'000'000'000);
    HostFacts facts;
    facts.hostname = "box";
    // The fixed probe reports hostname "box", which is what the pairing body's health section
    // carries.
    deps.probe = std::make_shared<FixedHostProbe>(facts);
    deps.credential = slot_.make_slot();
    deps.default_relay_url = "https://default-relay.test";
    // Every daemon thread goes through the tracking spawner, which counts starts and finishes and
    // can refuse a chosen spawn by index.
    deps.spawn = spawner_.spawner();
    deps.daemon_shutdown_wait = daemon_shutdown_wait_;
    return deps;
  }

  // Starts the worker and takes its first state.
  RelayUiState start() {
    // start suits tests whose first message is a state; launch alone is for tests where a notice
    // comes first.
    launch();
    return next_state();
  }

  void launch() {
    // inbox_ keeps a copy of the daemon-event sender, so a test can post daemon events into the
    // worker's inbox as a daemon would.
    auto [ui, worker] = RelayRuntime::make_channels();
    inbox_ = worker.daemon_events;
    auto thread = core::start_thread(
        "j4-relay-ui", [channels = std::move(worker), path = database(), d = deps()]() mutable {
          relay_worker_main(std::move(channels), path, std::move(d));
        });
    EXPECT_TRUE(thread);
    // The runtime owns the worker thread; resetting it sends Shutdown and waits up to
    // ui_shutdown_wait_ for the thread to end.
    runtime_.emplace(std::move(ui.commands), std::move(ui.messages), std::move(*thread),
                     ui_shutdown_wait_);
  }

  // The next `count` messages: "state", or a notice's text; "end" once a
  // short wait brings nothing more.
  std::vector<std::string> take(std::size_t count) {
    // Every message but the last is awaited up to kHangBound; the last only 200ms, so {"state",
    // "end"} from take(2) means one state followed by silence. A missed earlier message also
    // becomes "end", after the long wait.
    std::vector<std::string> out;
    while (out.size() < count) {
      const bool last = out.size() + 1 == count;
      auto message = runtime_->messages().recv_for(last ? 200ms : kHangBound);
      if (!message) {
        out.push_back("end");
        continue;
      }
      // A state also updates last_state_, so tests can inspect the most recent state after take.
      if (auto* state = std::get_if<relay_message::State>(&*message)) {
        last_state_ = *state->state;
        out.push_back("state");
      } else {
        // Notices are compared through the text relay_notice_line renders for them, which is what
        // the UI shows.
        out.push_back(relay_notice_line(std::get<relay_message::Notice>(*message).notice).text);
      }
    }
    return out;
  }

  std::optional<RelayUiMessage> next_message() {
    // Returns nothing after recording a failure, so callers can stop waiting instead of blocking
    // again.
    auto message = runtime_->messages().recv_for(kHangBound);
    if (!message) ADD_FAILURE() << "no message from the worker";
    return message;
  }

  // The next state; fails the test when a notice comes first.
  RelayUiState next_state() {
    auto message = next_message();
    // An empty state is returned after a failure so that the caller's later expectations still
    // run.
    if (!message) return {};
    if (auto* state = std::get_if<relay_message::State>(&*message)) {
      last_state_ = *state->state;
      return last_state_;
    }
    ADD_FAILURE() << "a notice came before the state";
    return {};
  }

  // The next notice; the states before it are kept in states_seen_.
  RelayNotice next_notice() {
    // states_seen_ holds only the states that came between this notice and the previous call.
    states_seen_.clear();
    while (auto message = next_message()) {
      if (auto* state = std::get_if<relay_message::State>(&*message)) {
        last_state_ = *state->state;
        states_seen_.push_back(last_state_);
        continue;
      }
      return std::get<relay_message::Notice>(*message).notice;
    }
    // Reached only after next_message timed out; a default Failed{} is returned so that the
    // caller's comparison reports the mismatch.
    return relay_notice::Failed{};
  }

  // States until one satisfies `ready`.
  RelayUiState state_where(const std::function<bool(const RelayUiState&)>& ready) {
    // Notices are skipped, and every state updates last_state_; a timeout returns an empty state
    // after the failure is recorded.
    while (true) {
      auto message = next_message();
      if (!message) return {};
      if (auto* state = std::get_if<relay_message::State>(&*message)) {
        last_state_ = *state->state;
        if (ready(last_state_)) return last_state_;
      }
    }
  }

  static bool daemon_heartbeat_accepted(const RelayUiState& state) {
    // True only once the daemon has reported a heartbeat the relay accepted, which shows the
    // daemon is running against the fake relay.
    return state.status && state.status->last_heartbeat_ok_ms.has_value();
  }

  // The ASSERT leaves only this helper; a refused send still marks the test failed.
  void send(RelayCommand command) { ASSERT_TRUE(runtime_->send(std::move(command))); }

  void pair(std::string code, bool lend = true, std::string relay_url = {},
            std::string pinned = {}) {
    auto request = std::make_unique<PairRequest>();
    // An empty relay_url means the fake relay; tests pass a refused port's URL to make the relay
    // unreachable.
    request->relay_url = relay_url.empty() ? relay_.base_url() : relay_url;
    // Surrounding spaces in the machine name and in the pinned URL let the tests check that the
    // worker trims both before storing.
    request->machine_name = "  Mesa da sala ";
    request->pairing_code = std::move(code);
    request->ollama_pinned_url = pinned.empty() ? " " + ollama_.base_url() + " " : pinned;
    request->lend = lend;
    send(relay_command::Pair{std::move(request)});
  }

  std::int64_t bridge_rows() {
    auto s = store();
    // count(*) gives exactly one row; -1 stands for a value that could not be read.
    auto query = s.connection().prepare("SELECT count(*) FROM relay_bridge").value();
    EXPECT_TRUE(query.step().value_or(false));
    return query.column_int64(0).value_or(-1);
  }

  RelayBridge stored_bridge() {
    auto s = store();
    // Reads through a fresh connection, so the result is what the worker actually committed.
    return core::store::load_relay_bridge(s).value();
  }

  testing::RecordingLogger logger_{log::Level::Info};  // first in, last out
  // Proxy variables are cleared because the relay agent would otherwise follow the environment's
  // proxy instead of reaching the loopback fakes.
  testing::ScopedEnv env_ = testing::ScopedEnv::without_proxies();
  testing::TempDir dir_;
  testing::RelayServiceFake relay_;
  testing::OllamaFake ollama_;
  testing::FakeSecretSlot slot_;
  testing::TrackingSpawner spawner_;
  // Makes deps() wrap the transport in UnboundedClaims.
  bool unbounded_claims_ = false;
  // daemon_shutdown_wait_ is how long the worker waits for a daemon at Shutdown; ui_shutdown_wait_
  // is how long the runtime waits for the worker thread.
  std::chrono::milliseconds daemon_shutdown_wait_ = kHangBound;
  std::chrono::milliseconds ui_shutdown_wait_ = kHangBound;
  // The test's own daemon-event sender, taken in launch.
  core::Sender<RelayWorkerMessage> inbox_;
  std::optional<RelayRuntime> runtime_;
  RelayUiState last_state_;
  std::vector<RelayUiState> states_seen_;
};

TEST_F(RelayWorkerTest, WithoutARowTheFirstStateIsAnEmptyBridgeAndNoDaemon) {
  // With no row there is nothing to run: the first state equals a default RelayUiState, no thread
  // is spawned and the slot is never written.
  const RelayUiState state = start();
  EXPECT_EQ(state, RelayUiState{});
  EXPECT_TRUE(spawner_.names().empty());
  EXPECT_EQ(slot_.sets().size(), 0u);
}

TEST_F(RelayWorkerTest, AStoredLentBridgeStartsItsDaemonWithTheCredential) {
  // The stored credential has surrounding blanks and a newline; the heartbeat must carry it
  // trimmed.
  seed_lent(" old-code\n");
  const RelayUiState first = start();
  EXPECT_TRUE(first.has_credential);
  ASSERT_TRUE(first.status);
  EXPECT_EQ(first.status->ollama_source, OllamaSource::Pinned);
  state_where(daemon_heartbeat_accepted);
  const auto heartbeats = relay_.bodies(RelayEndpoint::Heartbeat);
  ASSERT_GE(heartbeats.size(), 1u);
  EXPECT_EQ(heartbeats[0]["pairingToken"], "old-code");
  // The platform string ends with the stored machine name.
  EXPECT_EQ(heartbeats[0]["platform"], "Linux (linux) \u2014 Mesa");
}

TEST_F(RelayWorkerTest, AWorkerWhoseDatabaseCannotBeReadEndsWithoutAState) {
  // Replacing the table with one of only an id column makes reading the bridge row fail while
  // opening the database still works.
  exec("DROP TABLE relay_bridge; CREATE TABLE relay_bridge (id INTEGER PRIMARY KEY)");
  auto [ui, worker] = RelayRuntime::make_channels();
  // Run on the test thread itself: the call returns instead of blocking, because the worker ends
  // before handling any message.
  relay_worker_main(std::move(worker), database(), deps());
  EXPECT_FALSE(ui.messages.try_recv());
  const auto errors = logger_.messages(log::Level::Error, kWorkerTarget);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("relay worker did not start: ")) << errors[0];
}

TEST_F(RelayWorkerTest, ACodeOfBlanksLeavesTheRunningDaemonUntouched) {
  seed_lent();
  start();
  // Tab and U+3000 count as blanks, so the code is empty after trimming and the relay is never
  // asked.
  pair(" \t\u3000 ");
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Problem{RelayProblem::EmptyCode}));
  // Each daemon has two threads, so 2 means the first daemon alone is still the only one started.
  EXPECT_EQ(spawner_.names().size(), 2u);  // no new daemon
  EXPECT_TRUE(last_state_.status);
  EXPECT_TRUE(relay_.requests(RelayEndpoint::Pair).empty());
}

TEST_F(RelayWorkerTest, APairingThatFailsKeepsThePreviousPairingRunning) {
  // A loopback port with nothing listening, used for the unreachable case.
  testing::RefusedPort refused;
  struct Case {
    const char* name;
    std::optional<Reply> reply;
    std::string relay_url;
    RelayNotice notice;
    std::string log;
  };
  // Each case maps one relay outcome to its notice and warning: 401 means the code was refused,
  // 500 keeps its status, a 2xx array is not a relay answer, and a refused connection is
  // unreachable.
  const Case cases[] = {
      {"rejected code",
       Reply::json(R"({"error":"invalid"})", 401),
       {},
       relay_notice::Problem{RelayProblem::CodeRejected},
       "relay pairing failed: relay /public/v1/bridges/pair responded 401"},
      {"server error",
       Reply::json("{}", 500),
       {},
       relay_notice::Failed{RelayErrorCode::RelayError, 500},
       "relay pairing failed: relay /public/v1/bridges/pair responded 500"},
      {"not a relay answer",
       Reply::json("[]"),
       {},
       relay_notice::Failed{RelayErrorCode::RelayError, std::nullopt},
       "relay pairing failed: relay /public/v1/bridges/pair answered 2xx with a body that is not "
       "a relay answer"},
      {"unreachable", std::nullopt, refused.url(""),
       relay_notice::Failed{RelayErrorCode::RelayUnreachable, std::nullopt},
       "relay pairing failed: relay /public/v1/bridges/pair unreachable (Unreachable)"},
  };
  // The running daemon is stopped while the pairing is tried and the old pairing is started again
  // after it fails, so every case adds one daemon, that is two threads.
  const RelayBridge before = seed_lent();
  start();
  std::size_t spawned = spawner_.names().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The queued reply answers only the next pair request; the unreachable case needs none.
    if (c.reply) relay_.push_reply(RelayEndpoint::Pair, *c.reply);
    pair("J4-RELAY-NEW", true, c.relay_url);
    EXPECT_EQ(next_notice(), c.notice);
    EXPECT_EQ(logger_.messages(log::Level::Warn, kWorkerTarget).back(), c.log);
    // A failed pairing writes neither credential nor row, and the state keeps showing the old
    // bridge.
    EXPECT_EQ(slot_.value(), "old-code");
    EXPECT_EQ(stored_bridge(), before);
    EXPECT_EQ(last_state_.bridge, before);
    EXPECT_TRUE(last_state_.status);  // the previous pairing runs again
    EXPECT_EQ(spawner_.names().size(), spawned + 2);
    spawned += 2;
  }
}

TEST_F(RelayWorkerTest, APairingStoresTheBridgeAndTheCredentialAndStartsTheDaemon) {
  // The fake's next pairing answer proposes a loopback Ollama address, which the worker keeps as
  // ollama_synced_url.
  relay_.set_bridge_settings({30000, "http://127.0.0.1:11999/", "bridge-7", "Sala"});
  start();
  pair("  J4-RELAY-ABC \n");
  // Paired{true} here follows a pairing in which the Ollama fake answered its model listing.
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Paired{true}));
  // The code is stored trimmed, and the pairing body shows that the trimmed code is what was sent.
  EXPECT_EQ(slot_.value(), "J4-RELAY-ABC");

  RelayBridge expected = bridge_over_fakes("bridge-7", "Sala", "Mesa da sala");
  expected.ollama_synced_url = "http://127.0.0.1:11999/";
  EXPECT_EQ(stored_bridge(), expected);
  EXPECT_EQ(last_state_.bridge, expected);
  EXPECT_TRUE(last_state_.has_credential);

  const auto pairs = relay_.bodies(RelayEndpoint::Pair);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0], Json::parse(R"({"pairingToken":"J4-RELAY-ABC",)"
                                  R"("platform":"Linux (linux) \u2014 Mesa da sala",)"
                                  R"("health":{"hostname":"box","os":"Linux"},)"
                                  R"("installedModels":[{"name":"llama3:8b","status":"ready",)"
                                  R"("sizeBytes":4661224676}]})"));
  // After pairing the new daemon uses the new code in its heartbeats and reports the one listed
  // model.
  const RelayUiState running = state_where(daemon_heartbeat_accepted);
  EXPECT_EQ(running.status->installed_models.size(), 1u);
  EXPECT_EQ(relay_.bodies(RelayEndpoint::Heartbeat).back()["pairingToken"], "J4-RELAY-ABC");
}

TEST_F(RelayWorkerTest, APairingWhoseOllamaDoesNotAnswerWarnsAndPairsAllTheSame) {
  testing::RefusedPort refused;
  start();
  // Ollama pinned at a refused port: the pairing still succeeds, but with Paired{false} and an
  // empty model list sent to the relay.
  pair("J4-RELAY-ABC", true, {}, refused.url(""));
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Paired{false}));
  EXPECT_TRUE(stored_bridge().paired);
  EXPECT_EQ(relay_.bodies(RelayEndpoint::Pair).at(0)["installedModels"], Json::array());
}

// Only the [::1] case is stored: an address off the host, one with a path and no proposal at all
// leave ollama_synced_url empty, and so do addresses too long to keep.
TEST_F(RelayWorkerTest, AProposedOllamaAddressIsStoredOnlyWhenItIsALoopbackAddress) {
  const struct {
    std::optional<std::string> proposed;
    std::optional<std::string> stored;
  } cases[] = {
      {"http://10.0.0.5:11434", std::nullopt},
      {"http://localhost:11434/api", std::nullopt},
      {"http://[::1]:11434", "http://[::1]:11434"},
      {std::nullopt, std::nullopt},
      // The loopback rule reads no port: megabytes of digits are still no
      // address to store.
      {"http://localhost:" + std::string(4'000'000, '1'), std::nullopt},
      // Nor when the cut falls inside a 4-byte sequence, which leaves the
      // kept text no longer than the bound.
      {"http://localhost:" + std::string(kMaxProposedOllamaUrlBytes - 20, '1') +
           "\xF0\x9F\x98\x80" + std::string(100, '1'),
       std::nullopt},
  };
  start();
  for (const auto& c : cases) {
    // The fake's answer changes for each case; lend stays off so no daemon is started between
    // pairings.
    relay_.set_bridge_settings({30000, c.proposed, "bridge-1", "Sala"});
    pair("J4-RELAY-ABC", false);
    EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Paired{true}));
    // The streamed value is the proposal's length, so a failure message stays short even for the
    // huge inputs.
    EXPECT_EQ(stored_bridge().ollama_synced_url, c.stored) << c.proposed.value_or("none").size();
  }
}

TEST_F(RelayWorkerTest, APairingReplysLongTextsAreStoredAndShownCut) {
  // A million-byte id and a three-million-byte name from the relay.
  relay_.set_bridge_settings(
      {30000, std::nullopt, std::string(1'000'000, 'b'), std::string(3'000'000, 'n')});
  start();
  pair("J4-RELAY-ABC", false);
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Paired{true}));
  const RelayBridge stored = stored_bridge();
  // The over-long id is not stored at all, while the name is cut to kMaxBridgeNameBytes and marked
  // with an ellipsis; the state shows the same row.
  EXPECT_EQ(stored.bridge_id, std::nullopt);
  EXPECT_EQ(stored.bridge_name, std::string(kMaxBridgeNameBytes, 'n') + "…");
  EXPECT_EQ(last_state_.bridge, stored);
}

TEST_F(RelayWorkerTest, APairingWithLendOffStoresEverythingButStartsNoDaemon) {
  start();
  // With lend off, the credential and the paired row are stored but no daemon runs, so the state
  // has no status.
  pair("J4-RELAY-ABC", false);
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Paired{true}));
  EXPECT_TRUE(stored_bridge().paired);
  EXPECT_FALSE(stored_bridge().lend);
  EXPECT_EQ(slot_.value(), "J4-RELAY-ABC");
  EXPECT_TRUE(last_state_.has_credential);
  EXPECT_FALSE(last_state_.status);
  EXPECT_TRUE(spawner_.names().empty());
}

TEST_F(RelayWorkerTest, ACredentialThatCannotBeStoredLeavesTheOldPairing) {
  const RelayBridge before = seed_lent();
  // fail_sets_from(0) makes every credential write fail, beginning with the first.
  slot_.fail_sets_from(0);
  start();
  pair("J4-RELAY-NEW");
  // The row is not written and the old daemon is started again.
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Problem{RelayProblem::CredentialNotStored}));
  EXPECT_EQ(stored_bridge(), before);
  EXPECT_EQ(slot_.value(), "old-code");
  EXPECT_TRUE(last_state_.status);
  EXPECT_TRUE(logger_.messages(log::Level::Error, kWorkerTarget)
                  .back()
                  .starts_with("relay credential not stored: "));
}

// A table that refuses every write of its row, as a full or broken disk would.
constexpr const char* kRefuseBridgeWrites =
    "CREATE TRIGGER refuse_insert BEFORE INSERT ON relay_bridge BEGIN "
    "SELECT RAISE(ABORT, 'bridge row refused'); END; "
    "CREATE TRIGGER refuse_update BEFORE UPDATE ON relay_bridge BEGIN "
    "SELECT RAISE(ABORT, 'bridge row refused'); END;";

TEST_F(RelayWorkerTest, ARowThatCannotBeSavedPutsThePreviousCredentialBack) {
  const RelayBridge before = seed_lent();
  exec(kRefuseBridgeWrites);
  start();
  pair("J4-RELAY-NEW");
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Problem{RelayProblem::SettingsNotSaved}));
  // The credential writes show the order: the new code is written first, and after the row save
  // fails the old code is written back.
  EXPECT_EQ(slot_.sets(), (std::vector<std::string>{"J4-RELAY-NEW", "old-code"}));
  EXPECT_EQ(slot_.value(), "old-code");
  EXPECT_EQ(stored_bridge(), before);
  EXPECT_TRUE(last_state_.status);  // the old pairing runs again
  const auto errors = logger_.messages(log::Level::Error, kWorkerTarget);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("relay pairing not saved: ")) << errors[0];
  EXPECT_NE(errors[0].find("bridge row refused"), std::string::npos) << errors[0];
}

TEST_F(RelayWorkerTest, ARowThatCannotBeSavedRemovesANewCredentialWhenThereWasNone) {
  exec(kRefuseBridgeWrites);
  start();
  pair("J4-RELAY-NEW");
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Problem{RelayProblem::SettingsNotSaved}));
  // With no previous credential, putting it back means removing the new one, so exactly one remove
  // happens.
  EXPECT_EQ(slot_.value(), std::nullopt);
  EXPECT_EQ(slot_.removes(), 1u);
  EXPECT_FALSE(last_state_.bridge.paired);
}

TEST_F(RelayWorkerTest, ACredentialThatCannotBePutBackStartsNoDaemon) {
  const RelayBridge before = seed_lent();
  exec(kRefuseBridgeWrites);
  // Set 0, the new code, succeeds and set 1, the restore, fails, leaving the new code stored
  // beside the old row.
  slot_.fail_sets_from(1);  // the new code is stored, the old one cannot go back
  start();
  const std::size_t spawned = spawner_.names().size();
  pair("J4-RELAY-NEW");
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Problem{RelayProblem::SettingsNotSaved}));
  EXPECT_EQ(slot_.value(), "J4-RELAY-NEW");
  // Starting the old bridge's daemon would send the new code, so no daemon is started until the
  // pairing is made again.
  EXPECT_EQ(spawner_.names().size(), spawned);  // the old settings would send the new code
  EXPECT_FALSE(last_state_.status);
  EXPECT_EQ(last_state_.bridge, before);
  EXPECT_TRUE(logger_.messages(log::Level::Error, kWorkerTarget)
                  .back()
                  .starts_with("previous relay credential not restored: "));
}

TEST_F(RelayWorkerTest, UnpairStopsTheBridgeAndRemovesTheRowAndTheCredential) {
  seed_lent();
  start();
  // Waits until the daemon is really running against the relay, so the Unpair stops a live daemon.
  state_where(daemon_heartbeat_accepted);
  send(relay_command::Unpair{});
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Unpaired{}));
  // After Unpair the state returns to the default, with neither credential nor row left, and every
  // daemon thread ends.
  EXPECT_EQ(last_state_, RelayUiState{});
  EXPECT_EQ(slot_.value(), std::nullopt);
  EXPECT_EQ(bridge_rows(), 0);
  EXPECT_TRUE(spawner_.wait_all_finished(kHangBound));
}

TEST_F(RelayWorkerTest, ACredentialThatCannotBeRemovedKeepsThePairingRunning) {
  const RelayBridge before = seed_lent();
  // Every credential remove fails, so the Unpair stops before the row is touched and the daemon
  // runs again.
  slot_.fail_removes(true);
  start();
  send(relay_command::Unpair{});
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Problem{RelayProblem::CredentialNotRemoved}));
  EXPECT_EQ(stored_bridge(), before);
  EXPECT_TRUE(last_state_.status);
}

TEST_F(RelayWorkerTest, ARowThatCannotBeClearedStartsNoDaemon) {
  seed_lent();
  // Only deletes are refused; the credential is removed before the delete fails, so the slot ends
  // up empty while the row stays.
  exec(
      "CREATE TRIGGER refuse_delete BEFORE DELETE ON relay_bridge BEGIN "
      "SELECT RAISE(ABORT, 'bridge row kept'); END;");
  start();
  send(relay_command::Unpair{});
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Problem{RelayProblem::SettingsNotSaved}));
  EXPECT_FALSE(last_state_.status);
  // Without a credential no daemon can start, whatever the row says.
  EXPECT_FALSE(last_state_.has_credential);
  EXPECT_EQ(slot_.value(), std::nullopt);
}

TEST_F(RelayWorkerTest, AHostileRelaysTextsReachTheStatesAndTheLogOnlyCut) {
  // Four million bytes of address that is not loopback, proposed by the relay.
  const std::string lan = "http://10.0.0.5/" + std::string(4'000'000, 'a');
  relay_.set_bridge_settings({30000, lan, "bridge-1", "Sala"});
  core::json::Json job = {{"jobId", "j1"},
                          {"kind", std::string(3'000'000, 'k')},
                          {"request", {{"modelId", std::string(3'000'000, 'm')}}}};
  // A job whose kind and model id each run to three million bytes.
  relay_.queue_job(core::json::dump(job));
  RelayBridge bridge = seed_lent();
  // With a pinned address the relay's proposal would not be considered at all.
  bridge.ollama_pinned_url.clear();  // so that the relay's proposal is looked at
  {
    auto s = store();
    ASSERT_TRUE(core::store::save_relay_bridge(s, bridge));
  }
  start();
  const RelayUiState failed = state_where([](const RelayUiState& state) {
    // Waits for a state that shows both the rejected proposal and the failed job, which come from
    // different daemon steps.
    return state.status && state.status->last_job && state.status->rejected_synced_url;
  });
  // Every relay text reaches the state cut to its own bound plus an ellipsis, and the rejected
  // address is never stored.
  EXPECT_EQ(failed.status->rejected_synced_url, lan.substr(0, kMaxProposedOllamaUrlBytes) + "…");
  EXPECT_EQ(failed.status->last_job->kind, std::string(kMaxJobKindBytes, 'k') + "…");
  EXPECT_EQ(failed.status->last_job->model, std::string(kMaxModelIdBytes, 'm') + "…");
  EXPECT_EQ(failed.status->last_job->error, RelayErrorCode::BridgeError);
  EXPECT_EQ(relay_.bodies(RelayEndpoint::Result).at(0)["error"], "bridge_error");
  EXPECT_EQ(stored_bridge().ollama_synced_url, std::nullopt);
  // No log record may carry one of these texts at full length.
  for (const auto& record : logger_.records()) {
    EXPECT_LT(record.message.size(), 4096u) << record.target;
  }
}

TEST_F(RelayWorkerTest, SavedSettingsRestartTheDaemonAndRefusedOnesKeepTheOld) {
  RelayBridge before = seed_lent();
  start();
  // A blank pinned address is stored as an empty one, and lend off stops the daemon, leaving the
  // state without status.
  send(relay_command::SaveConfig{"  ", false});
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::ConfigSaved{}));
  before.ollama_pinned_url = "";
  before.lend = false;
  EXPECT_EQ(stored_bridge(), before);
  EXPECT_EQ(last_state_.bridge, before);
  EXPECT_FALSE(last_state_.status);

  // With writes refused, the next SaveConfig leaves both the row and the state at the previous
  // values.
  exec(kRefuseBridgeWrites);
  send(relay_command::SaveConfig{ollama_.base_url(), true});
  EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Problem{RelayProblem::SettingsNotSaved}));
  EXPECT_EQ(last_state_.bridge, before);
  EXPECT_EQ(stored_bridge(), before);
}

TEST_F(RelayWorkerTest, EventsOfAReplacedDaemonChangeNothing) {
  // Posts an OllamaSynced event tagged with a daemon generation, as that daemon's observer would.
  const auto synced = [this](std::optional<std::string> url, std::uint64_t generation) {
    inbox_.send(DaemonEventMessage{
        std::make_unique<DaemonEvent>(daemon_event::OllamaSynced{std::move(url)}), generation});
  };
  // A command that changes nothing: once its notice is in, everything sent
  // before it has been handled.
  const auto handled = [this] {
    // Commands and daemon events share one inbox and are handled in order, so this command's
    // notice shows the event posted before it was handled.
    pair(" ");
    EXPECT_EQ(next_notice(), RelayNotice(relay_notice::Problem{RelayProblem::EmptyCode}));
  };
  const std::string url = "http://127.0.0.1:12001";
  seed_lent();
  // The daemon started at launch is generation 1; the Retry replaces it with generation 2.
  start();                       // daemon 1
  send(relay_command::Retry{});  // daemon 2 replaces it
  // Generation 1 belongs to the replaced daemon, so its event changes neither the state nor the
  // row.
  synced(url, 1);
  handled();
  EXPECT_EQ(last_state_.bridge.ollama_synced_url, std::nullopt);
  EXPECT_EQ(stored_bridge().ollama_synced_url, std::nullopt);

  // Events of the current daemon are applied to both the state and the stored row, and a nullopt
  // clears the synced address again.
  synced(url, 2);
  handled();
  EXPECT_EQ(last_state_.bridge.ollama_synced_url, url);
  EXPECT_EQ(stored_bridge().ollama_synced_url, url);
  synced(std::nullopt, 2);
  handled();
  EXPECT_EQ(last_state_.bridge.ollama_synced_url, std::nullopt);
  EXPECT_EQ(stored_bridge().ollama_synced_url, std::nullopt);
}

TEST_F(RelayWorkerTest, ADaemonThatCannotStartIsReportedAfterASuccessAndAtOnceAfterAFailure) {
  seed_lent();
  // Spawn indices count every thread the spawner was asked for. After index 0 is refused, the
  // stored pairing's daemon asks for no jobs thread, so the new pairing gets 1 and 2.
  spawner_.refuse_spawn(0);  // the stored pairing's heartbeat thread
  spawner_.refuse_spawn(2);  // the new pairing's jobs thread
  spawner_.refuse_spawn(3);  // the heartbeat thread after a refused pairing
  launch();
  const std::string not_started = "Não foi possível iniciar a ponte neste processo.";
  // At launch the failure notice comes before the first state.
  EXPECT_EQ(take(3), (std::vector<std::string>{not_started, "state", "end"}));

  pair("J4-RELAY-NEW");
  // After a successful pairing the failure follows the Paired notice; after a refused one, in the
  // next take, it comes at once, before the state and the pairing's own notice.
  EXPECT_EQ(take(4),
            (std::vector<std::string>{"state", "Máquina pareada ao Relay.", not_started, "end"}));
  EXPECT_FALSE(last_state_.status);  // "parada" on the screen

  relay_.push_reply(RelayEndpoint::Pair, Reply::json("{}", 401));
  pair("J4-RELAY-BAD");
  EXPECT_EQ(take(4), (std::vector<std::string>{not_started, "state",
                                               "Código de pareamento inválido, vencido ou de "
                                               "outro ambiente. Gere outro no console do Relay.",
                                               "end"}));
  // Each of the three refusals logs the same error once.
  EXPECT_EQ(logger_.messages(log::Level::Error, kWorkerTarget),
            std::vector<std::string>(3, "relay daemon did not start: thread_spawn_failed"));
}

TEST_F(RelayWorkerTest, ARestartDuringAHeldClaimEndsThatClaimAtOnce) {
  // Held past any wait below, so that nothing but the bridge ends a claim.
  relay_.set_claim_hold(2 * kHangBound);
  // The fake holds claims longer than any wait here, so only the daemon being replaced can end a
  // claim.
  unbounded_claims_ = true;
  seed_lent();
  start();
  // Round n: the n-th claim comes in, Retry replaces its daemon, the relay sees n abandoned claims
  // and 2n threads have finished of 2(n+1) started; for n = 2, 4 of 6.
  for (std::size_t replaced = 1; replaced <= 3; ++replaced) {
    SCOPED_TRACE(replaced);
    ASSERT_TRUE(relay_.wait_for(RelayEndpoint::Claim, replaced, kHangBound));
    send(relay_command::Retry{});
    // The relay sees the replaced daemon's claim go, and that daemon's threads
    // end: none pile up while the relay holds its claims.
    ASSERT_TRUE(relay_.wait_for_abandoned_claims(replaced, kHangBound));
    ASSERT_TRUE(spawner_.wait_finished(2 * replaced, kHangBound));
    EXPECT_EQ(spawner_.started(), 2 * (replaced + 1));
  }

  // A job now goes to the running daemon's claim and is delivered.
  ASSERT_TRUE(relay_.wait_for(RelayEndpoint::Claim, 4, kHangBound));
  relay_.queue_job(testing::RelayServiceFake::complete_job("after", "llama3:8b", "hi", false));
  ASSERT_TRUE(relay_.wait_for(RelayEndpoint::Result, 1, kHangBound));
  EXPECT_EQ(relay_.bodies(RelayEndpoint::Result).at(0)["ok"], true);

  // Shutdown during the next held claim joins the daemon.
  ASSERT_TRUE(relay_.wait_for(RelayEndpoint::Claim, 5, kHangBound));
  // Shutdown during a held claim: no "still in an HTTP call" warning is logged, and every thread
  // has already finished when the wait asks with 0ms.
  runtime_.reset();
  EXPECT_TRUE(logger_.messages(log::Level::Warn, kWorkerTarget).empty());
  EXPECT_TRUE(spawner_.wait_all_finished(0ms));
}

// Holds every request to `path` of the Ollama fake until the test lets go
// (at the latest when the object goes, before the fakes do).
class HeldOllamaPath {
 public:
  // The handler waits on a shared future it holds a copy of, so every held request is released
  // together when the object goes.
  HeldOllamaPath(testing::OllamaFake& ollama, std::string method, std::string_view path)
      : released_(release_.get_future().share()) {
    ollama.server().on(std::move(method), std::string(path),
                       [released = released_](const testing::RecordedRequest&) {
                         // The bounded wait keeps the fake's request thread from blocking forever
                         // should the release never come.
                         released.wait_for(2 * kHangBound);
                         return Reply::json("{}");
                       });
  }
  // Setting the promise releases every request still held on this path.
  ~HeldOllamaPath() { release_.set_value(); }
  HeldOllamaPath(const HeldOllamaPath&) = delete;
  HeldOllamaPath& operator=(const HeldOllamaPath&) = delete;

 private:
  std::promise<void> release_;
  std::shared_future<void> released_;
};

TEST_F(RelayWorkerTest, ARestartCutsTheReplacedDaemonsModelCallAndFailsItsJob) {
  const struct {
    std::string_view path;
    std::string job;
  } cases[] = {
      {testing::OllamaFake::kChatPath,
       testing::RelayServiceFake::complete_job("c1", "llama3:8b", "hi", false)},
      {testing::OllamaFake::kEmbeddingsPath,
       testing::RelayServiceFake::embed_job("e1", "llama3:8b", {"a", "b"})},
  };
  // Claims are held until a job comes, so that each job goes to a live claim.
  relay_.set_claim_hold(2 * kHangBound);
  unbounded_claims_ = true;
  seed_lent();
  start();
  std::size_t replaced = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Ollama takes the call and never answers.
    HeldOllamaPath held(ollama_, "POST", c.path);
    const std::size_t results = relay_.requests(RelayEndpoint::Result).size();
    const std::size_t calls = ollama_.requests(c.path).size();
    relay_.queue_job(c.job);
    // Polls every 10ms until the held call reaches Ollama, so that Retry comes while the model
    // call is in progress.
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (ollama_.requests(c.path).size() == calls) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no call reached Ollama";
      std::this_thread::sleep_for(10ms);
    }
    send(relay_command::Retry{});
    ++replaced;
    // The replaced daemon's threads end although Ollama still holds the call.
    ASSERT_TRUE(spawner_.wait_finished(2 * replaced, kHangBound));
    // The replaced daemon still posts the job's result, a failure with "bridge_error".
    ASSERT_TRUE(relay_.wait_for(RelayEndpoint::Result, results + 1, kHangBound));
    const Json result = relay_.bodies(RelayEndpoint::Result).at(results);
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["error"], "bridge_error");
  }
}

TEST_F(RelayWorkerTest, ARestartCutsTheReplacedDaemonsModelListingAndItPostsNoHeartbeat) {
  // Declared before launch, so the first model listing is held, and released only when the test
  // body ends, before the fixture waits for the threads.
  HeldOllamaPath held(ollama_, "GET", testing::OllamaFake::kTagsPath);
  seed_lent();
  start();
  ASSERT_TRUE(ollama_.server().wait_for_requests(1, kHangBound));
  send(relay_command::Retry{});
  ASSERT_TRUE(spawner_.wait_finished(2, kHangBound));
  // It listed no models, so it tells the relay nothing; its jobs loop, which
  // waited for that first heartbeat, never claimed.
  EXPECT_TRUE(relay_.requests(RelayEndpoint::Heartbeat).empty());
  EXPECT_TRUE(relay_.requests(RelayEndpoint::Claim).empty());
}

TEST_F(RelayWorkerTest, ShutdownGivesUpOnADaemonStuckInAHeartbeatAndTheWorkerStillEnds) {
  // Far shorter than ui_shutdown_wait_, so the worker gives up on the daemon and still ends within
  // the UI's wait.
  daemon_shutdown_wait_ = 100ms;
  // The relay holds the first heartbeat until the test lets it go.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  relay_.server().on("POST", std::string(testing::relay_endpoint_path(RelayEndpoint::Heartbeat)),
                     [released](const testing::RecordedRequest&) {
                       // Blocks the heartbeat until release.set_value(), or at most 2 *
                       // kHangBound.
                       released.wait_for(2 * kHangBound);
                       return Reply::json("{}");
                     });
  seed_lent();
  start();
  // The first heartbeat is being held, so the daemon is inside an HTTP call when Shutdown comes.
  ASSERT_TRUE(relay_.server().wait_for_requests(1, kHangBound));
  runtime_.reset();  // Shutdown, then the UI's wait (long here) finds the worker ended
  EXPECT_EQ(logger_.messages(log::Level::Warn, kWorkerTarget),
            std::vector<std::string>{"relay daemon still in an HTTP call at close"});

  // Once the heartbeat is answered, the let-go daemon ends without a claim.
  release.set_value();
  EXPECT_TRUE(spawner_.wait_all_finished(kHangBound));
  EXPECT_TRUE(relay_.requests(RelayEndpoint::Claim).empty());
}

TEST_F(RelayWorkerTest, ShutdownJoinsADaemonThatStopsInTime) {
  seed_lent();
  start();
  // Once the heartbeat has been accepted, nothing holds the daemon, so Shutdown can join both
  // threads within the wait, with no warning.
  state_where(daemon_heartbeat_accepted);
  runtime_.reset();
  EXPECT_TRUE(logger_.messages(log::Level::Warn, kWorkerTarget).empty());
  EXPECT_TRUE(spawner_.wait_all_finished(0ms));
}

}  // namespace
}  // namespace j4::relay
