// The two programs on one machine against the fake of the portable endpoint:
// the desktop's application object (drawn headless, its host worker real,
// its sound system a fake with a tone as source) prepares a console on a
// fixture drive; the console program, started from that drive under an X
// server of the test's own and with a private sound server, is used through
// its window as a user would. Both are given the same fixture root for their
// drives.

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <string>

#include "app/console_window_test_support.hpp"
#include "app/mesh_screen_test_support.hpp"
#include "console/console_app.hpp"
#include "console/console_screen.hpp"
#include "console/console_startup.hpp"
#include "core/mesh/peer_token.hpp"
#include "core/secret/secret_store_memory.hpp"
#include "portable/audio_test_support.hpp"
#include "portable/console_config.hpp"
#include "portable/portable_state.hpp"
#include "portable/portable_text.hpp"
#include "portable/removable_drive.hpp"
#include "testing/audio_device_fake.hpp"
#include "testing/child_process.hpp"
#include "testing/drive_fixture.hpp"
#include "testing/gl_driver_pin.hpp"
#include "testing/loopback_ports.hpp"
#include "testing/open_mesh_peer.hpp"
#include "testing/portable_service_fake.hpp"
#include "testing/portable_texts.hpp"
#include "testing/presence_service_fake.hpp"
#include "testing/private_xvfb.hpp"
#include "testing/pulse_test_server.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"
#include "testing/test_secret_store.hpp"

namespace j4::app {
namespace {

namespace fs = std::filesystem;
namespace mw = core::mesh_worker;
using core::json::Json;
using j4::testing::ChildProcess;
using j4::testing::file_text;
using j4::testing::PulseTestServer;
using j4::testing::RecordingLevel;
using portable::PortableText;
using portable::testing::eventually;
using ui::ItemKind;

constexpr const char* kHostId = "desk-1";
constexpr float kHeard = 0.3F;  // the tones play at 0.5

using j4::testing::text;
using testing::click_console;

class PortableFlowTest : public testing::MeshScreenFixture {
 protected:
  void SetUp() override {
    portable::settle_process_language(portable::PortableLanguage::EnUs);
    std::string why;
    pulse_ = PulseTestServer::start(why);
    if (!pulse_) {
      if (j4::testing::in_test_session()) FAIL() << "no PulseAudio server: " << why;
      GTEST_SKIP() << "no PulseAudio server (" << why << "); runs inside scripts/test-session";
    }
    ASSERT_TRUE(pulse_->set_default_sink(PulseTestServer::kFloatSink));

    service_.add_host(kHostId, host_token_);
    ASSERT_TRUE(cell_->preset(std::unique_ptr<core::secret::SecretStore>(
        std::make_unique<core::secret::MemorySecretStore>())));
    ASSERT_TRUE(core::secret::mesh_secret_slots(kHostId, *cell_).token->set(host_token_));

    // The desktop lists the drives of the fixture tree, as the console will.
    env_.set(portable::kDriveRootVariable, drives_.root().string());
    services_.env = env_.lookup();
    with_mesh_worker();
    services_.portable_host = host::system_portable_host_services(services_.env);
    services_.portable_host.start = [this](host::HostWorkerConfig config) {
      config.listen_address = "127.0.0.1";
      config.secret_slots = [cell = cell_](std::string_view peer_id) {
        return core::secret::mesh_secret_slots(peer_id, *cell);
      };
      config.audio = desktop_audio_;
      return host::start_host_worker(std::move(config));
    };
    fs::create_directories(home());
  }

  void TearDown() override {
    if (console_) console_->end();
    if (app_) app_->on_exit();
  }

  fs::path home() const { return scratch_.path() / "home"; }
  fs::path console_folder() const {
    return stick_.mount_point / std::string(portable::kConsoleFolderName);
  }
  std::string console_err() const { return file_text(scratch_.path() / "console.err"); }

  // The mesh worker's snapshot of a usable enrollment on the fake.
  void publish_enrollment() {
    auto status = std::make_unique<mw::MeshStatus>();
    status->peer = j4::testing::open_mesh_peer(kHostId, service_.base_url());
    mesh_worker_->events.send(mw::mesh_event::Status{std::move(status)});
    ui_->frames(2);
  }

  // The port field set as a user types into it (ctrl+click, the value, Enter).
  void type_port(std::uint16_t port) {
    const auto* field = ui_->find(text(PortableText::PortLabel), ItemKind::NumberField);
    ASSERT_NE(field, nullptr);
    ui_->click_at(field->center(), {.ctrl = true});
    ui_->press_key(ImGuiKey_A, {.ctrl = true});
    ui_->press_key(ImGuiKey_Delete);
    ui_->type_text(std::to_string(port));
    ui_->press_key(ImGuiKey_Enter);
  }

  // The console program from the drive, on the test's X server, with the
  // fixture root for its drives and the private sound server.
  void start_console() {
    console_ = testing::start_console_program(
        console_folder() / "J4 Console.exe",
        {drives_.root(), pulse_->server_address(), &console_bus_, home(), scratch_.path()}, xvfb_,
        window_);
    ASSERT_TRUE(console_ && !window_.id().empty());
  }

  // The console's view as it starts, and once the user asked for access in
  // `state`.
  static console::ConsoleView console_at_start() {
    console::ConsoleView view;
    view.console_name = "Travel console";
    return view;
  }
  static console::ConsoleView console_view(Json state) {
    console::ConsoleView view = console_at_start();
    view.message = text(PortableText::RequestingAccess);
    view.state = std::move(state);
    return view;
  }

  // Waits until the console's worker makes one more call than it has made
  // so far. The window then shows what the last one brought: its State went
  // to the window before the worker's wait of a whole turn (2 s) for a
  // command, and the window takes events every 200 ms.
  void console_turn_passes() {
    const std::size_t made = console_calls();
    ASSERT_TRUE(eventually([&] { return console_calls() > made; }, kWait)) << console_err();
  }
  std::size_t console_calls() const {
    const auto consoles = service_.created_consoles();
    if (consoles.empty()) return 0;
    std::size_t made = 0;
    for (const auto& call : service_.calls()) made += call.peer_id == consoles[0].peer_id ? 1 : 0;
    return made;
  }

  // The modes the console asked for so far.
  std::vector<std::string> modes_asked() const {
    std::vector<std::string> modes;
    for (const auto& call : service_.calls("mode")) {
      modes.push_back(core::json::get_string(call.body, "mode").value_or(""));
    }
    return modes;
  }

  std::unique_ptr<PulseTestServer> pulse_;
  j4::testing::ScopedEnv no_proxies_ = j4::testing::ScopedEnv::without_proxies();
  j4::testing::PortableServiceFake service_;
  std::string host_token_ =
      std::string(core::mesh::peer_token_prefix()) + kHostId + "_" + std::string(43, 'h');
  std::shared_ptr<core::secret::SecretStoreCell> cell_ =
      std::make_shared<core::secret::SecretStoreCell>(j4::testing::desktop_keyring_service(),
                                                      nullptr);
  j4::testing::ReservedPort media_port_;
  j4::testing::DriveFixture drives_;
  j4::testing::FixtureStick stick_ = drives_.add_stick("STICK", "4A3B-9C01");
  std::shared_ptr<j4::testing::FakeAudioBackend> desktop_audio_ =
      std::make_shared<j4::testing::FakeAudioBackend>(j4::testing::live_tone(0.5F));
  j4::testing::TempDir scratch_;
  j4::testing::PrivateXvfb xvfb_;
  j4::testing::UnlockedSessionBus console_bus_;
  std::optional<ChildProcess> console_;
  testing::ProgramWindow window_{xvfb_, scratch_.path()};
};

TEST_F(PortableFlowTest, TheDesktopPreparesADriveAndAnswersTheConsoleStartedFromIt) {
  // The desktop: the host enabled on the enrollment, for consoles on this machine.
  open();
  ui_->frames(2);
  ASSERT_TRUE(ui_->click(nav_label(Screen::Portable)));
  publish_enrollment();
  replace_field(text(PortableText::AddressLabel), "127.0.0.1");
  type_port(static_cast<std::uint16_t>(media_port_.port()));
  ASSERT_TRUE(ui_->click(text(PortableText::EnableHost)));
  ASSERT_TRUE(app_->portable().worker);

  // It prepares the console on the stick it lists.
  const auto* row = ui_->find(stick_.mount_point.string(), ItemKind::Selectable);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->selected);
  replace_field(text(PortableText::ConsoleNameLabel), "Travel console");
  ASSERT_TRUE(ui_->click(text(PortableText::CreateConsoleButton)));
  const std::string created = portable::fill_placeholders(
      PortableText::ConsoleCreated, "path", (console_folder() / "J4 Console.exe").string());
  ASSERT_TRUE(frames_until([&] { return app_->portable().message == created; }))
      << app_->portable().message;
  EXPECT_NE(ui_->find(created, ItemKind::Card), nullptr);
  ASSERT_EQ(service_.created_consoles().size(), 1u);
  EXPECT_EQ(file_text(console_folder() / "J4 Console.exe"),
            file_text(host::console_program_path()));

  // The console, started from the drive, asks for access.
  start_console();
  click_console(window_, console_at_start(), PortableText::RequestAccess, ItemKind::Button);
  ASSERT_TRUE(service_.wait_for_calls("request", 1, kWait)) << console_err();
  console_turn_passes();

  // The desktop shows the request, with its device, and the code it makes.
  const std::string requesting =
      portable::fill_placeholders(PortableText::DeviceRequesting, "device", "Travel console");
  ASSERT_TRUE(frames_until([&] { return ui_->shows_text(requesting); }));
  EXPECT_EQ(app_->status().text, text(PortableText::RequestToast));
  EXPECT_EQ(frame_.attention_requests, 1);
  ASSERT_TRUE(ui_->click(text(PortableText::AllowConsoleHear)));
  ASSERT_TRUE(ui_->click(text(PortableText::AllowConsolePlay)));
  ASSERT_TRUE(ui_->click(text(PortableText::GenerateCode)));
  ASSERT_TRUE(frames_until([&] {
    const std::string& code = app_->portable().access_code;
    return !code.empty() && ui_->find(code, ItemKind::Label) != nullptr;
  }));
  const std::string code = app_->portable().access_code;
  EXPECT_EQ(code.size(), 8u);
  EXPECT_TRUE(ui_->shows_text(text(PortableText::EnterCodeNotice)));

  // The user types the code into the console.
  const console::ConsoleView entering = console_view({{"state", "pending"}});
  click_console(window_, entering, PortableText::CodeFieldLabel, ItemKind::TextField);
  window_.type(code);
  click_console(window_, entering, PortableText::ValidateAndConnect, ItemKind::Button);
  ASSERT_TRUE(service_.wait_for_calls("redeem", 1, kWait)) << console_err();
  console_turn_passes();
  ASSERT_TRUE(frames_until([&] {
    return portable::state_name(app_->portable().state) == "active";
  })) << console_err();

  // Receive: the desktop's tone plays on the console's sound server.
  const std::string recording = scratch_.path() / "console-heard.raw";
  auto recorder = pulse_->record_monitor(PulseTestServer::kFloatSink, recording);
  ASSERT_TRUE(recorder);
  // Once active, the console no longer shows "Requesting access...".
  console::ConsoleView active = console_view(
      {{"state", "active"}, {"mode", "off"}, {"allowReceive", true}, {"allowTransmit", true}});
  active.message.clear();
  click_console(window_, active, PortableText::ModeReceive, ItemKind::Selectable);
  ASSERT_TRUE(
      eventually([&] { return modes_asked() == std::vector<std::string>{"receive"}; }, kWait))
      << console_err();
  ASSERT_TRUE(frames_until(
      [&] { return app_->portable().link_status == text(PortableText::AudioConnected); }));
  EXPECT_TRUE(
      ui_->shows_text(text(PortableText::AuthorizedMode) + " " + text(PortableText::ModeReceive)));
  RecordingLevel heard(recording);
  EXPECT_TRUE(eventually([&] { return heard.update() >= kHeard; }, kWait)) << console_err();
  EXPECT_TRUE(desktop_audio_->render_opens().empty());
  console_turn_passes();  // the window shows the mode it reverses

  // Reversed: what plays on the console's computer plays on the desktop.
  auto console_tone = pulse_->play_tone(PulseTestServer::kFloatSink, 120.0, 0.5);
  ASSERT_TRUE(console_tone);
  click_console(window_, active, PortableText::ReverseDirection, ItemKind::Button);
  ASSERT_TRUE(eventually(
      [&] {
        return modes_asked() == std::vector<std::string>{"receive", "transmit"};
      },
      kWait))
      << console_err();
  ASSERT_TRUE(frames_until([&] {
    return ui_->shows_text(text(PortableText::AuthorizedMode) + " " +
                           text(PortableText::ModeTransmit));
  }));
  EXPECT_TRUE(eventually([&] { return desktop_audio_->rendered_at_least(kHeard); }, kWait))
      << console_err();

  // The console closes: it stops its session, and the desktop's card is idle again.
  console_->signal(SIGTERM);
  EXPECT_EQ(console_->wait(), 0) << console_err();
  ASSERT_TRUE(frames_until([&] { return ui_->shows_text(text(PortableText::NoPendingRequests)); }));
  EXPECT_TRUE(eventually([&] { return !desktop_audio_->any_stream_open(); }, kWait));
}

}  // namespace
}  // namespace j4::app
