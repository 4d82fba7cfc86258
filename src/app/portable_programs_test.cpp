// The two built programs, the desktop and the console, each on an X server
// and a sound server of its own, against the fake of the portable endpoint
// (which also answers the desktop's mesh sync): the user's steps done with
// the pointer and the keyboard in both windows. Where to click comes from
// each program's own screen drawn headless in the same state (the desktop's
// through a DesktopApp of the test's, whose workers the test plays). Each
// step waits for what the service receives, or for the program to draw the
// control it is about to use. The windows' screenshots at the telling
// moments are left in the build folder for a person to look at.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/console_window_test_support.hpp"
#include "app/desktop_credentials.hpp"
#include "app/mesh_screen_test_support.hpp"
#include "app/process_test_support.hpp"
#include "core/mesh/peer_token.hpp"
#include "core/secret/default_secret_store.hpp"
#include "core/secret/secret_slot.hpp"
#include "portable/audio_test_support.hpp"
#include "portable/console_config.hpp"
#include "portable/portable_state.hpp"
#include "portable/portable_text.hpp"
#include "portable/removable_drive.hpp"
#include "portable/removable_drive_sysfs.hpp"
#include "release/app_dirs.hpp"
#include "release/release_identity.hpp"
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

#ifndef J4_DESKTOP_EXECUTABLE
#error "J4_DESKTOP_EXECUTABLE must name the built desktop program"
#endif

namespace j4::app {
namespace {

namespace fs = std::filesystem;
namespace mw = core::mesh_worker;
namespace event = portable::event;
using core::json::Json;
using j4::testing::ChildProcess;
using j4::testing::Environment;
using j4::testing::file_text;
using j4::testing::PrivateXvfb;
using j4::testing::PulseTestServer;
using j4::testing::text;
using portable::PortableText;
using portable::testing::eventually;
using testing::area_of;
using testing::click_console;
using testing::console_item;
using testing::ProgramWindow;
using testing::WindowArea;
using ui::ItemKind;

// The desktop's window is made this tall, so that both cards fit.
constexpr int kDesktopWidth = 980;
constexpr int kDesktopHeight = 1500;
constexpr float kToneHeard = 0.3F;  // the tone plays at 0.5

// "2024-03-09T07:05:00Z" for now plus `offset`.
std::string utc_text(std::chrono::seconds offset) {
  const std::time_t at =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + offset);
  std::tm parts{};
  ::gmtime_r(&at, &parts);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return out;
}

class PortableProgramsTest : public testing::MeshScreenFixture {
 protected:
  void SetUp() override {
    portable::settle_process_language(portable::PortableLanguage::EnUs);
    std::string why;
    desk_pulse_ = PulseTestServer::start(why);
    if (desk_pulse_) console_pulse_ = PulseTestServer::start(why);
    if (!desk_pulse_ || !console_pulse_) {
      if (j4::testing::in_test_session()) FAIL() << "no PulseAudio server: " << why;
      GTEST_SKIP() << "no PulseAudio server (" << why << "); runs inside scripts/test-session";
    }
    ASSERT_TRUE(desk_pulse_->set_default_sink(PulseTestServer::kFloatSink));
    ASSERT_TRUE(console_pulse_->set_default_sink(PulseTestServer::kFloatSink));

    // The mesh service: its portable endpoint, and a sync that keeps the
    // enrollment open.
    service_.add_host(host_id_, host_token_);
    service_.server().on_prefix("POST", "/public/v1/mesh/sync/", [](const auto&) {
      return j4::testing::Reply::json(
          Json{{"serverTime", utc_text(std::chrono::seconds(0))},
               {"nextSyncInSeconds", 300},
               {"policy",
                {{"profile", "open"},
                 {"policyVersion", 1},
                 {"expiresAt", utc_text(std::chrono::hours(1))},
                 {"grants", Json::array({"audio:send", "audio:receive"})}}}}
              .dump());
    });

    // The desktop's enrollment, stored as the Mesh screen would have.
    fs::create_directories(desk_dirs_.home());
    fs::create_directories(desk_dirs_.runtime_dir());
    fs::permissions(desk_dirs_.runtime_dir(), fs::perms::owner_all);
    const auto database = release::database_path(desk_dirs_.env().lookup());
    ASSERT_TRUE(database.has_value());
    ASSERT_EQ(testing::seed_mesh_peer(*database, host_id_, service_.base_url()), "");
    core::secret::name_default_secret_store(desktop_credential_names());
    ASSERT_TRUE(core::secret::CredentialSlot("mesh-token:" + host_id_).set(host_token_));

    // The test's own DesktopApp, which lays the desktop's window out.
    with_mesh_worker();
    services_.portable_host.drives = std::make_shared<portable::SysfsDriveSource>(drives_.root());
    services_.portable_host.start =
        [this](host::HostWorkerConfig) -> core::Result<portable::WorkerHandle> {
      auto [handle, ends] = portable::make_worker_channels();
      layout_worker_.emplace(std::move(ends));
      return std::move(handle);
    };
    app_ = create();
    ASSERT_TRUE(app_);
    j4::testing::HeadlessUiOptions options;
    options.host_window = false;
    options.apply_theme = false;
    options.display_size = {kDesktopWidth, kDesktopHeight};
    ui_.emplace(
        [this] {
          app_->logic(frame_);
          app_->draw(frame_);
        },
        options);
    ui_->frames(2);
  }

  void TearDown() override {
    if (console_) console_->end();
    if (desktop_) desktop_->end();
    if (app_) app_->on_exit();
    (void)core::secret::CredentialSlot("mesh-token:" + host_id_).remove();
    (void)core::secret::CredentialSlot("mesh-key:" + host_id_).remove();
  }

  // The laid-out desktop's control `label` of `kind`; fails the test when the
  // layout has none.
  j4::testing::UiItem desktop_control(std::string_view label, ItemKind kind) {
    const auto* item = ui_->find(label, kind);
    if (item == nullptr) {
      ADD_FAILURE() << "the desktop's layout has no " << label;
      return {};
    }
    return *item;
  }
  // The layout's host worker says `e`.
  void layout_says(portable::WorkerEvent e) {
    layout_worker_->events.try_send(std::move(e));
    ui_->frames(2);
  }

  fs::path console_folder() const {
    return stick_.mount_point / std::string(portable::kConsoleFolderName);
  }
  std::string desktop_err() const { return file_text(scratch_.path() / "desktop.err"); }
  std::string console_err() const { return file_text(scratch_.path() / "console.err"); }

  // The built desktop with its private folders, drives and sound server, on
  // its own X server, its window made tall enough for both cards.
  void start_desktop() {
    Environment env = desk_xvfb_.on_display(testing::desktop_program_environment());
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      env[name] = *desk_dirs_.env().lookup()(name);
    }
    env["LANG"] = "en_US.UTF-8";
    env[portable::kDriveRootVariable] = drives_.root().string();
    env["PULSE_SERVER"] = desk_pulse_->server_address();
    env["LSAN_OPTIONS"] = "detect_leaks=0";  // the GL driver's, at the close
    j4::testing::keep_gl_driver_loaded(env);
    desktop_ = ChildProcess::start({J4_DESKTOP_EXECUTABLE}, env, scratch_.path() / "desktop.out",
                                   scratch_.path() / "desktop.err");
    ASSERT_TRUE(desktop_);
    desktop_window_.found(desk_xvfb_.wait_for_window(
        {"--onlyvisible", "--class", std::string(release::release_identity().desktop.app_id)},
        [&] { return desktop_->running(); }));
    ASSERT_FALSE(desktop_window_.id().empty()) << desktop_err();
    desktop_window_.run({"windowsize", "--sync", desktop_window_.id(),
                         std::to_string(kDesktopWidth), std::to_string(kDesktopHeight)});
    ASSERT_GE(desk_xvfb_.wait_until_drawn(scratch_.path() / "desktop.png"), 0.01);
  }

  // The console program from the drive, on its own X server and sound server.
  void start_console() {
    console_ = testing::start_console_program(
        console_folder() / "J4 Console.exe",
        {drives_.root(), console_pulse_->server_address(), &console_bus_,
         scratch_.path() / "console-home", scratch_.path()},
        console_xvfb_, console_window_);
    ASSERT_TRUE(console_ && !console_window_.id().empty());
  }

  // The calls of `peer` so far, of `op` (any when empty).
  std::size_t calls_of(const std::string& peer, std::string_view op = {}) const {
    std::size_t count = 0;
    for (const auto& call : service_.calls()) {
      if (call.peer_id == peer && (op.empty() || call.op == op)) ++count;
    }
    return count;
  }
  std::string console_peer() const {
    const auto consoles = service_.created_consoles();
    return consoles.empty() ? std::string() : consoles[0].peer_id;
  }
  // Waits until the desktop has polled `count` more times.
  bool desktop_polls(std::size_t count) const {
    const std::size_t from = calls_of(host_id_, "poll");
    return eventually([&] { return calls_of(host_id_, "poll") >= from + count; }, kWait);
  }
  bool console_asked_mode(const std::string& mode) const {
    const auto modes = service_.calls("mode");
    return !modes.empty() && modes.back().body["mode"] == mode;
  }

  // The views the console's window is laid out for.
  static console::ConsoleView console_view(Json state, std::string message = {}) {
    console::ConsoleView view;
    view.console_name = text(PortableText::DefaultConsoleName);
    view.state = std::move(state);
    view.message = std::move(message);
    return view;
  }

  std::string host_id_ = "desk-programs-" + std::to_string(::getpid());
  std::string host_token_ =
      std::string(core::mesh::peer_token_prefix()) + host_id_ + "_" + std::string(43, 'h');
  std::unique_ptr<PulseTestServer> desk_pulse_;
  std::unique_ptr<PulseTestServer> console_pulse_;
  j4::testing::ScopedEnv no_proxies_ = j4::testing::ScopedEnv::without_proxies();
  j4::testing::PortableServiceFake service_;
  j4::testing::ReservedPort media_port_;
  j4::testing::DriveFixture drives_;
  j4::testing::FixtureStick stick_ = drives_.add_stick("STICK", "4A3B-9C01");
  j4::testing::TempDir scratch_;
  testing::UserDirs desk_dirs_;
  PrivateXvfb desk_xvfb_{std::nullopt, false, "1280x1600x24"};
  PrivateXvfb console_xvfb_;
  j4::testing::UnlockedSessionBus console_bus_;
  std::optional<portable::WorkerEnds> layout_worker_;
  std::optional<ChildProcess> desktop_;
  std::optional<ChildProcess> console_;
  ProgramWindow desktop_window_{desk_xvfb_, scratch_.path()};
  ProgramWindow console_window_{console_xvfb_, scratch_.path()};
};

TEST_F(PortableProgramsTest, AFailedDesktopPollKeepsTheAudioAndOffSaysAudioOffInBothWindows) {
  start_desktop();
  const std::string port = std::to_string(media_port_.port());

  // The desktop: the Portable console screen, once the enrollment shows.
  desktop_window_.click(
      desktop_control(nav_label(Screen::Portable), ItemKind::Selectable).center());
  ASSERT_TRUE(ui_->click(nav_label(Screen::Portable)));
  {
    auto status = std::make_unique<mw::MeshStatus>();
    status->peer = j4::testing::open_mesh_peer(host_id_, service_.base_url());
    mesh_worker_->events.send(mw::mesh_event::Status{std::move(status)});
    ui_->frames(2);
  }
  const auto enable = desktop_control(text(PortableText::EnableHost), ItemKind::Button);
  ASSERT_TRUE(eventually([&] { return desktop_window_.drawn_at(area_of(enable)); }, kWait))
      << desktop_err();

  // This computer's address for the console, the media port, and the host on.
  desktop_window_.type_into(
      area_of(desktop_control(text(PortableText::AddressLabel), ItemKind::TextField)), "127.0.0.1");
  desktop_window_.type_into(
      area_of(desktop_control(text(PortableText::PortLabel), ItemKind::NumberField)), port, true);
  desktop_window_.run({"key", "Return"});
  desktop_window_.click(enable.center());
  app_->portable_tab().address = "127.0.0.1";
  app_->portable_tab().port = static_cast<std::uint16_t>(media_port_.port());
  ASSERT_TRUE(ui_->click(text(PortableText::EnableHost)));
  ASSERT_TRUE(eventually([&] { return calls_of(host_id_, "poll") > 0; }, kWait)) << desktop_err();

  // It prepares the console on the stick.
  const auto create = desktop_control(text(PortableText::CreateConsoleButton), ItemKind::Button);
  ASSERT_TRUE(eventually([&] { return desktop_window_.drawn_at(area_of(create)); }, kWait));
  desktop_window_.click(create.center());
  // The file may show before all of it is written.
  std::string written;
  ASSERT_TRUE(eventually(
      [&] {
        written = file_text(console_folder() / "j4-console.json");
        return Json::accept(written);
      },
      kWait))
      << desktop_err();
  const Json config = Json::parse(written);
  ASSERT_EQ(config["address"], "127.0.0.1");
  ASSERT_EQ(config["port"], media_port_.port());
  layout_says(event::Message{portable::fill_placeholders(
      PortableText::ConsoleCreated, "path", (console_folder() / "J4 Console.exe").string())});

  // The console asks for access.
  start_console();
  click_console(console_window_, console_view({{"state", "idle"}}), PortableText::RequestAccess,
                ItemKind::Button);
  ASSERT_TRUE(service_.wait_for_calls("request", 1, kWait)) << console_err();
  ASSERT_TRUE(desktop_polls(1));

  // The desktop lets the console hear it and makes a code.
  layout_says(event::State{service_.host_view(host_id_)});
  const auto hear = desktop_control(text(PortableText::AllowConsoleHear), ItemKind::Checkbox);
  ASSERT_TRUE(eventually([&] { return desktop_window_.drawn_at(area_of(hear)); }, kWait));
  desktop_window_.click(hear.center());
  ASSERT_TRUE(ui_->click(text(PortableText::AllowConsoleHear)));
  desktop_window_.click(
      desktop_control(text(PortableText::GenerateCode), ItemKind::Button).center());
  ASSERT_TRUE(service_.wait_for_calls("approve", 1, kWait)) << desktop_err();
  const std::string code = service_.calls("approve")[0].body["code"];

  // The user types it into the console.
  const std::string requesting = text(PortableText::RequestingAccess);
  const console::ConsoleView entering = console_view({{"state", "pending"}}, requesting);
  ASSERT_TRUE(eventually([&] { return calls_of(console_peer(), "poll") > 1; }, kWait));
  click_console(console_window_, entering, PortableText::CodeFieldLabel, ItemKind::TextField);
  console_window_.type(code);
  click_console(console_window_, entering, PortableText::ValidateAndConnect, ItemKind::Button);
  ASSERT_TRUE(service_.wait_for_calls("redeem", 1, kWait)) << console_err();

  // Receive, with a tone playing on the desktop's computer.
  auto tone = desk_pulse_->play_tone(PulseTestServer::kFloatSink, 120.0, 0.5);
  ASSERT_TRUE(tone);
  const std::string recording = (scratch_.path() / "console-heard.raw").string();
  auto recorder = console_pulse_->record_monitor(PulseTestServer::kFloatSink, recording);
  ASSERT_TRUE(recorder);
  // Once active the console no longer says "Requesting access...".
  const Json active_off = {
      {"state", "active"}, {"mode", "off"}, {"allowReceive", true}, {"allowTransmit", false}};
  const std::size_t turns_before = calls_of(console_peer());
  ASSERT_TRUE(eventually([&] { return calls_of(console_peer()) > turns_before + 1; }, kWait));
  click_console(console_window_, console_view(active_off), PortableText::ModeReceive,
                ItemKind::Selectable);
  ASSERT_TRUE(eventually([&] { return console_asked_mode("receive"); }, kWait)) << console_err();
  j4::testing::RecordingLevel heard(recording);
  ASSERT_TRUE(eventually([&] { return heard.update() >= kToneHeard; }, kWait)) << console_err();

  ASSERT_TRUE(desktop_polls(2));
  desktop_window_.keep_screenshot("portable-desktop-connected.png");
  console_window_.keep_screenshot("portable-console-connected.png");

  // One desktop poll fails: a gateway's page in place of the service's answer.
  service_.push_reply_for(host_id_, j4::testing::Reply::bad_gateway());
  ASSERT_TRUE(desktop_polls(1));
  const std::size_t stops_at_failure = service_.calls("stop").size();
  // Where the recording was then, at a whole frame (stereo float).
  const std::size_t heard_at_failure = fs::file_size(recording) / 8 * 8;

  // The tone goes on reaching the console, and nothing is stopped: the next
  // five seconds of what the console played.
  constexpr std::size_t kQuarterBytes = 48'000 / 4 * 2 * sizeof(float);
  ASSERT_TRUE(eventually(
      [&] { return fs::file_size(recording) >= heard_at_failure + 20 * kQuarterBytes; }, kWait))
      << "the recording stalled";
  desktop_window_.keep_screenshot("portable-desktop-after-failed-poll.png");
  console_window_.keep_screenshot("portable-console-after-failed-poll.png");
  EXPECT_EQ(service_.calls("stop").size(), stops_at_failure);
  EXPECT_EQ(portable::state_name(service_.host_view(host_id_)), "active");
  {
    // In each quarter second of the last four, the tone.
    std::ifstream in(recording, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(heard_at_failure + 4 * kQuarterBytes));
    int quiet = 0;
    for (int quarter = 0; quarter < 16; ++quarter) {
      std::vector<float> samples(kQuarterBytes / sizeof(float));
      in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(kQuarterBytes));
      float loudest = 0.0F;
      for (float s : samples) loudest = std::max(loudest, std::isfinite(s) ? std::fabs(s) : 0.0F);
      if (loudest < kToneHeard) ++quiet;
    }
    // A loaded machine may drop a block now and then, never seconds of it.
    EXPECT_LE(quiet, 2) << "of 16 quarter seconds after the failed poll";
  }

  // The layouts of both windows with the link connected after the error's
  // text was taken back, and how its line looks there.
  ASSERT_TRUE(desktop_polls(1));
  layout_says(event::State{service_.host_view(host_id_)});
  layout_says(event::LinkStatus{text(PortableText::AudioConnected)});
  layout_says(event::Message{""});
  const WindowArea desk_link_line =
      area_of(desktop_control(text(PortableText::AudioConnected), ItemKind::Label));
  console::ConsoleView connected_view = console_view(
      {{"state", "active"}, {"mode", "receive"}, {"allowReceive", true}, {"allowTransmit", false}});
  connected_view.link_status = text(PortableText::AudioConnected);
  const auto console_line =
      console_item(connected_view, PortableText::AudioConnected, ItemKind::Label);
  ASSERT_TRUE(console_line);
  const WindowArea console_link_line = area_of(*console_line);
  const std::string desk_connected = desktop_window_.pixels(desk_link_line);
  const std::string console_connected = console_window_.pixels(console_link_line);
  ASSERT_FALSE(desk_connected.empty());
  ASSERT_FALSE(console_connected.empty());

  // The console turns the audio off: both link lines now say so.
  click_console(console_window_, connected_view, PortableText::ModeOff, ItemKind::Selectable);
  ASSERT_TRUE(eventually([&] { return console_asked_mode("off"); }, kWait)) << console_err();
  ASSERT_TRUE(desktop_polls(2));
  const std::size_t console_turns = calls_of(console_peer());
  ASSERT_TRUE(eventually([&] { return calls_of(console_peer()) > console_turns + 1; }, kWait));
  desktop_window_.keep_screenshot("portable-desktop-off.png");
  console_window_.keep_screenshot("portable-console-off.png");
  // (Compared as a truth value: the pixels themselves tell a reader nothing.)
  EXPECT_TRUE(desktop_window_.pixels(desk_link_line) != desk_connected)
      << "the desktop still shows its link line as connected";
  EXPECT_TRUE(console_window_.pixels(console_link_line) != console_connected)
      << "the console still shows its link line as connected";
  EXPECT_EQ(portable::state_name(service_.host_view(host_id_)), "active");

  console_->signal(SIGTERM);
  EXPECT_EQ(console_->wait(), 0) << console_err();
  desktop_->signal(SIGTERM);
  EXPECT_EQ(desktop_->wait(), 0) << desktop_err();
}

}  // namespace
}  // namespace j4::app
