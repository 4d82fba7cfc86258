// Lending this computer end to end: the AI Relay screen drawn headless through
// DesktopApp, the real relay worker and daemon over the real HTTP transport,
// and the relay and Ollama fakes on loopback.

#include <gtest/gtest.h>

#include <thread>

#include "app/desktop_app.hpp"
#include "app/desktop_app_test_support.hpp"
#include "app/nav_bar.hpp"
#include "app/relay_screen_test_support.hpp"
#include "core/store/local_store.hpp"
#include "core/util/clock.hpp"
#include "release/release_identity.hpp"
#include "testing/hang_bound.hpp"
#include "testing/headless_ui.hpp"
#include "testing/ollama_fake.hpp"
#include "testing/relay_service_fake.hpp"
#include "testing/scoped_env.hpp"
#include "testing/secret_slot_fake.hpp"
#include "testing/tracking_spawner.hpp"

namespace j4::app {
namespace {

using namespace std::chrono_literals;
using j4::testing::OllamaFake;
using j4::testing::RelayEndpoint;
using j4::testing::RelayServiceFake;
using ui::ItemKind;

using j4::testing::kHangBound;

// Wires the real relay runtime into DesktopApp; only the model server, relay service, credential
// slot and process spawner are fakes.
class RelayFlowTest : public testing::DesktopAppFixture {
 protected:
  RelayFlowTest() {
    // The size is in bytes: 4661224676 / 10^9 ≈ 4.66, which the screen shows as "4.7 GB".
    ollama_.set_models({{"llama3:8b", 4661224676}});
    // The app calls this factory with its database path when it starts the relay runtime.
    services_.relay = [this](const std::filesystem::path& database) {
      relay::RelayWorkerDeps deps;
      deps.transport = relay::make_http_transport();
      deps.clock = core::SystemClock::shared();
      // Host facts are fixed to default values rather than read from this machine.
      deps.probe = std::make_shared<relay::FixedHostProbe>(relay::HostFacts{});
      // The pairing code lands in slot_, so the test can read it after pairing and check it is
      // gone after unpairing.
      deps.credential = slot_.make_slot();
      deps.default_relay_url = "https://ai-relay-api.example.test";
      // Every process the runtime starts goes through spawner_, so the test can wait for each one
      // to end.
      deps.spawn = spawner_.spawner();
      return relay::start_relay_runtime(database, std::move(deps));
    };
  }

  ~RelayFlowTest() override {
    // on_exit stops the relay runtime (relay_running() is false after it). app_ is null when
    // open() never ran or failed.
    if (app_) app_->on_exit();
    EXPECT_TRUE(spawner_.wait_all_finished(kHangBound));
  }

  void open() {
    app_ = create();
    ASSERT_TRUE(app_);
    // Each frame of the headless UI draws the whole app.
    ui_.emplace([this] { app_->draw(frame_); }, testing::relay_screen_window());
    // One frame first, so the navigation items exist before the first click.
    ui_->frame();
  }

  // Runs frames (logic, then drawing) until `done` holds; false after kHangBound.
  bool frames_until(const std::function<bool()>& done) {
    // Logic runs before each frame, so worker replies reach the app's state before drawing. done
    // is checked after drawing because it looks at drawn items.
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (std::chrono::steady_clock::now() < deadline) {
      app_->logic(frame_);
      ui_->frame();
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Matches only chips, not the same text in a label.
  bool shows_chip(std::string_view text) { return ui_->find(text, ItemKind::Chip) != nullptr; }

  std::int64_t bridge_rows() {
    // Opens the app's database separately to count rows; -1 when the count cannot be read.
    auto store = core::store::open_local_store(database()).value();
    auto query = store.connection().prepare("SELECT count(*) FROM relay_bridge").value();
    EXPECT_TRUE(query.step().value_or(false));
    return query.column_int64(0).value_or(-1);
  }

  // Declared first, so the proxy variables are cleared before any other member is built and
  // restored only after the others are destroyed.
  j4::testing::ScopedEnv env_ = j4::testing::ScopedEnv::without_proxies();
  RelayServiceFake relay_;
  OllamaFake ollama_;
  j4::testing::FakeSecretSlot slot_;
  j4::testing::TrackingSpawner spawner_;
  // Destroyed before the fakes and the spawner, which therefore outlive the app.
  std::unique_ptr<DesktopApp> app_;
  std::optional<j4::testing::HeadlessUi> ui_;
};

TEST_F(RelayFlowTest, PairLendRunAJobAndUnpair) {
  open();
  ASSERT_TRUE(ui_->click(nav_label(Screen::AiRelay)));
  // The worker reports its state asynchronously, so frames run until the chip appears.
  ASSERT_TRUE(frames_until([&] { return shows_chip("não pareada"); }));
  // The form starts from the published AI Relay address, not from default_relay_url.
  EXPECT_EQ(app_->relay_form().relay_url, release::service_api_base(release::Service::AiRelay));

  // Pair with a code, lending this machine's (fake) Ollama.
  ASSERT_TRUE(testing::replace_field_text(*ui_, "URL do Relay", relay_.base_url()));
  ASSERT_TRUE(testing::replace_field_text(*ui_, "Código de pareamento", "J4-RELAY-E2E"));
  ASSERT_TRUE(testing::replace_field_text(*ui_, "Ollama fixado (opcional)", ollama_.base_url()));
  // Lending is switched on before pairing, so the pairing lends this machine.
  ASSERT_TRUE(ui_->click("Emprestar esta máquina"));
  ASSERT_TRUE(ui_->click("Parear"));
  ASSERT_TRUE(frames_until([&] { return app_->status().text == "Máquina pareada ao Relay."; }));
  ASSERT_TRUE(frames_until([&] { return shows_chip("emprestando esta máquina"); }));
  EXPECT_TRUE(ui_->shows_text("llama3:8b"));
  EXPECT_TRUE(ui_->shows_text("4.7 GB"));
  EXPECT_TRUE(ui_->shows_text("Ponte no console: Fake bridge"));
  EXPECT_EQ(slot_.value(), "J4-RELAY-E2E");
  EXPECT_EQ(relay_.bodies(RelayEndpoint::Heartbeat).at(0)["pairingToken"], "J4-RELAY-E2E");

  // A streamed job queued at the relay runs against Ollama: partials, then the result.
  // The second piece comes more than 750 ms after the first partial was posted.
  const std::string stream = OllamaFake::chat_ndjson({"Ol\u00e1", " mundo"});
  // Split after the first newline: piece 0 is the first NDJSON line ("Olá"), and piece 1 is the
  // rest.
  auto reply = OllamaFake::chat_stream(stream, {stream.find('\n') + 1});
  // Before piece 1, wait until the first partial has been posted. Then wait 800 ms so the second
  // piece is expected as its own post.
  reply.before_piece = [this](std::size_t index) {
    if (index != 1) return;
    relay_.wait_for(RelayEndpoint::Partial, 1, kHangBound);
    std::this_thread::sleep_for(800ms);
  };
  ollama_.push_reply(OllamaFake::kChatPath, reply);
  relay_.queue_job(RelayServiceFake::complete_job("job-1", "llama3:8b", "diga ol\u00e1", true));
  ASSERT_TRUE(relay_.wait_for(RelayEndpoint::Result, 1, kHangBound));
  const auto partials = relay_.bodies(RelayEndpoint::Partial);
  // seq counts from 1, and each partialOutput holds all text so far: "Olá", then "Olá mundo".
  ASSERT_EQ(partials.size(), 2u);
  EXPECT_EQ(partials[0]["seq"], 1);
  EXPECT_EQ(partials[0]["partialOutput"], "Ol\u00e1");
  EXPECT_EQ(partials[1]["seq"], 2);
  EXPECT_EQ(partials[1]["partialOutput"], "Ol\u00e1 mundo");
  const auto result = relay_.bodies(RelayEndpoint::Result).at(0);
  EXPECT_EQ(result["jobId"], "job-1");
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["output"], "Ol\u00e1 mundo");
  // The job's prompt is sent to the model as the last chat message.
  EXPECT_EQ(ollama_.bodies(OllamaFake::kChatPath).at(0)["messages"].back()["content"],
            "diga ol\u00e1");
  ASSERT_TRUE(
      frames_until([&] { return ui_->shows_text("Trabalhos: 1 entregues · 0 com falha"); }));
  EXPECT_TRUE(ui_->shows_text("Último trabalho: texto · llama3:8b"));

  // Unpair: the bridge stops, the row and the credential go.
  ASSERT_TRUE(ui_->click("Desparear"));
  ASSERT_TRUE(frames_until([&] { return shows_chip("não pareada"); }));
  EXPECT_EQ(app_->status().text,
            "Ponte removida desta máquina. Para revogá-la de vez, apague-a no console do Relay.");
  // Unpairing deletes the relay_bridge row from the app's own database.
  EXPECT_EQ(bridge_rows(), 0);
  EXPECT_EQ(slot_.value(), std::nullopt);
  EXPECT_TRUE(spawner_.wait_all_finished(kHangBound));
  // Counted after unpairing; after on_exit the count must not grow, so no heartbeat is sent once
  // the app exits.
  const auto heartbeats = relay_.requests(RelayEndpoint::Heartbeat).size();
  EXPECT_EQ(app_->relay_form(), relay::blank_relay_pairing_form());
  app_->on_exit();
  EXPECT_FALSE(app_->relay_running());
  EXPECT_EQ(relay_.requests(RelayEndpoint::Heartbeat).size(), heartbeats);
}

}  // namespace
}  // namespace j4::app
