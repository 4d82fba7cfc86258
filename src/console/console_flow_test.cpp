// The desktop's host worker and the console's worker together, against one
// fake of the portable endpoint, with real media links on the loopback
// address and fake sound systems: the whole flow from preparing the drive to
// audio in both directions. (The desktop's screen is not part of this: the
// test sends the host worker the commands its screen would.)

#include <gtest/gtest.h>

#include <cmath>

#include "console/console_test_support.hpp"
#include "console/console_worker.hpp"
#include "console/start_checks.hpp"
#include "core/mesh/peer_token.hpp"
#include "core/secret/secret_store_memory.hpp"
#include "host/host_worker.hpp"
#include "portable/audio_test_support.hpp"
#include "portable/portable_state.hpp"
#include "portable/portable_text.hpp"
#include "testing/audio_device_fake.hpp"
#include "testing/loopback_ports.hpp"
#include "testing/portable_service_fake.hpp"
#include "testing/portable_texts.hpp"
#include "testing/presence_fake.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"
#include "testing/test_secret_store.hpp"
#include "testing/worker_driver.hpp"

namespace j4::console {
namespace {

namespace fs = std::filesystem;
using core::json::Json;
using j4::testing::FakeAudioBackend;
using portable::PortableText;
using portable::testing::eventually;
namespace command = portable::command;
namespace event = portable::event;

using testing::kHostId;

using j4::testing::text;

// What the events of a step said last: the state, the code, the link status.
struct Said {
  std::optional<Json> state;
  std::string code;
  std::string message;
  std::string link_status;
};
Said said(std::vector<portable::WorkerEvent> events) {
  Said out;
  for (auto& e : events) {
    if (auto* s = std::get_if<event::State>(&e)) out.state = s->state;
    if (auto* c = std::get_if<event::Code>(&e)) out.code = c->code;
    if (auto* m = std::get_if<event::Message>(&e)) out.message = m->text;
    if (auto* l = std::get_if<event::LinkStatus>(&e)) out.link_status = l->text;
  }
  return out;
}

class ConsoleFlowTest : public ::testing::Test {
 protected:
  ConsoleFlowTest() {
    portable::settle_process_language(portable::PortableLanguage::EnUs);
    service.add_host(kHostId, host_token);
    EXPECT_TRUE(cell->preset(std::unique_ptr<core::secret::SecretStore>(
        std::make_unique<core::secret::MemorySecretStore>())));
    EXPECT_TRUE(core::secret::mesh_secret_slots(kHostId, *cell).token->set(host_token));

    host.enrollment.base_url = service.base_url();
    host.enrollment.peer_id = kHostId;
    host.enrollment.profile = core::mesh::IsolationProfile::Open;
    host.enrollment.active = true;
    host.enrollment.paired = true;
    host.port = port;
    host.listen_address = "127.0.0.1";
    host.secret_slots = [cell = cell](std::string_view peer_id) {
      return core::secret::mesh_secret_slots(peer_id, *cell);
    };
    host.drives = drive.drives;
    host.timing = {clock, portable::sleep_pause};
    host.wait = desktop.wait();
    host.audio = desktop_audio;
  }

  // The desktop prepares the drive; the console then starts from it.
  void prepare_and_start_console() {
    ASSERT_TRUE(desktop.start([&] { return host::start_host_worker(host); }));
    const fs::path program = scratch.write_file("J4 Console.exe", "console program bytes");
    ASSERT_TRUE(desktop.send(
        command::CreateConsole{drive.drive(), "127.0.0.1", "Travel console", program, port}));
    const Said created = said(desktop.take_events());
    ASSERT_EQ(created.message,
              portable::fill_placeholders(PortableText::ConsoleCreated, "path",
                                          (drive.folder() / "J4 Console.exe").string()));

    auto checked = check_console_start(drive.config_path(), *drive.drives);
    ASSERT_TRUE(checked.has_value()) << checked.error().display();
    EXPECT_EQ(checked->drive, drive.drive());
    ConsoleWorkerConfig console;
    console.config = checked->config;
    console.start_drive = checked->drive;
    console.drives = drive.drives;
    console.presence = presence.factory();
    console.timing = {clock, portable::sleep_pause};
    console.wait = handset.wait();
    console.audio = console_audio;
    ASSERT_TRUE(handset.start([&] { return start_console_worker(console); }));
  }

  // One turn of each, the console first.
  void both_turn() {
    ASSERT_TRUE(handset.turns(1));
    ASSERT_TRUE(desktop.turns(1));
  }

  // Request, approval with the code shown, redeem: the session is active.
  std::string open_session(bool allow_receive, bool allow_transmit) {
    EXPECT_TRUE(handset.send(command::RequestAccess{}));
    EXPECT_TRUE(desktop.turns(1));
    const Said pending = said(desktop.take_events());
    EXPECT_TRUE(pending.state && portable::state_name(*pending.state) == "pending");
    const std::string id = pending.state ? portable::request_id_text(*pending.state) : "";
    EXPECT_EQ((*pending.state)["label"], "Travel console");

    EXPECT_TRUE(desktop.send(command::Approve{id, allow_receive, allow_transmit}));
    const Said approved = said(desktop.take_events());
    EXPECT_EQ(approved.code.size(), 8u);
    EXPECT_TRUE(handset.send(command::Redeem{id, approved.code}));
    EXPECT_EQ(portable::state_name(said(handset.take_events()).state.value_or(Json())), "active");
    return id;
  }

  // Turns both sides until each reports `status` for its link.
  bool both_report(const std::string& status) {
    for (int i = 0; i < 60; ++i) {
      both_turn();
      const Said console = said(handset.take_events());
      const Said desk = said(desktop.take_events());
      if (console.link_status == status && desk.link_status == status) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // One turn of each: both report the request active, their link line
  // saying `status`.
  void both_active_with(const std::string& status) {
    both_turn();
    const Said console = said(handset.take_events());
    const Said desk = said(desktop.take_events());
    EXPECT_EQ(portable::state_name(console.state.value_or(Json())), "active");
    EXPECT_EQ(console.link_status, status);
    EXPECT_EQ(portable::state_name(desk.state.value_or(Json())), "active");
    EXPECT_EQ(desk.link_status, status);
  }

  j4::testing::ScopedEnv env = j4::testing::ScopedEnv::without_proxies();
  std::shared_ptr<core::ManualClock> clock = std::make_shared<core::ManualClock>(0, 1'000'000);
  j4::testing::PortableServiceFake service{clock};
  std::string host_token =
      std::string(core::mesh::peer_token_prefix()) + kHostId + "_" + std::string(43, 'h');
  std::shared_ptr<core::secret::SecretStoreCell> cell =
      std::make_shared<core::secret::SecretStoreCell>(j4::testing::desktop_keyring_service(),
                                                      nullptr);
  j4::testing::ReservedPort reserved;
  std::uint16_t port = static_cast<std::uint16_t>(reserved.port());
  j4::testing::TempDir scratch;
  testing::PreparedDrive drive;
  j4::testing::PresenceFake presence;
  std::shared_ptr<FakeAudioBackend> desktop_audio =
      std::make_shared<FakeAudioBackend>(j4::testing::live_tone(0.5F));
  std::shared_ptr<FakeAudioBackend> console_audio =
      std::make_shared<FakeAudioBackend>(j4::testing::live_tone(0.5F));
  host::HostWorkerConfig host;
  j4::testing::WorkerDriver desktop{clock};
  j4::testing::WorkerDriver handset{clock};
};

TEST_F(ConsoleFlowTest, FromAPreparedDriveToAudioInBothDirectionsAndStop) {
  prepare_and_start_console();
  const std::string id = open_session(true, true);

  // Receive: the desktop's audio plays on the console.
  ASSERT_TRUE(handset.send(command::SetMode{id, "receive"}));
  ASSERT_TRUE(both_report(text(PortableText::AudioConnected)));
  ASSERT_TRUE(eventually([&] { return console_audio->rendered_at_least(0.4F); }));
  EXPECT_EQ(desktop_audio->capture_opens(), 1u);
  EXPECT_TRUE(desktop_audio->render_opens().empty());

  // Reverse: the console's audio plays on the desktop.
  ASSERT_TRUE(handset.send(command::SetMode{id, "transmit"}));
  ASSERT_TRUE(both_report(text(PortableText::AudioConnected)));
  ASSERT_TRUE(eventually([&] { return desktop_audio->rendered_at_least(0.4F); }));
  EXPECT_EQ(console_audio->capture_opens(), 1u);

  // Heartbeats kept the session going the whole time.
  EXPECT_FALSE(service.calls("heartbeat").empty());

  // The console stops: both sides end their sessions and are idle.
  ASSERT_TRUE(handset.send(command::Stop{}));
  ASSERT_TRUE(desktop.turns(1));
  EXPECT_EQ(portable::state_name(said(handset.take_events()).state.value()), "idle");
  EXPECT_EQ(portable::state_name(said(desktop.take_events()).state.value()), "idle");
  EXPECT_TRUE(eventually([&] { return !desktop_audio->any_stream_open(); }));
  EXPECT_TRUE(eventually([&] { return !console_audio->any_stream_open(); }));
}

TEST_F(ConsoleFlowTest, APulledDriveLocksTheConsoleAndEndsTheDesktopsSession) {
  prepare_and_start_console();
  const std::string id = open_session(true, false);
  ASSERT_TRUE(handset.send(command::SetMode{id, "receive"}));
  ASSERT_TRUE(both_report(text(PortableText::AudioConnected)));

  drive.fixture.pull(drive.stick);
  // The console's watcher ends its link; the desktop's link ends with it.
  EXPECT_TRUE(eventually([&] { return !console_audio->any_stream_open(); }));
  EXPECT_TRUE(eventually([&] { return !desktop_audio->any_stream_open(); }));
  handset.allow_timeouts(2);
  const auto locked = handset.events_until_ended();
  ASSERT_GE(locked.size(), 3u);
  EXPECT_EQ(locked[locked.size() - 2], "Message " + text(PortableText::ConsoleLocked));
  ASSERT_TRUE(desktop.turns(1));
  EXPECT_EQ(portable::state_name(said(desktop.take_events()).state.value()), "idle");
}

// True once `audio` has played the tone (at 0.5) after its first `from`
// samples.
bool tone_played_after(const FakeAudioBackend& audio, std::size_t from) {
  const std::vector<float> played = audio.rendered();
  for (std::size_t i = from; i < played.size(); ++i) {
    if (std::abs(played[i]) >= 0.4F) return true;
  }
  return false;
}

// A desktop poll that fails (a gateway's page in place of the service's
// answer) ends neither side's session: the audio goes on, nothing is stopped
// at the service, and the next polls keep the same session.
TEST_F(ConsoleFlowTest, AFailedDesktopPollKeepsBothSessionsAndTheAudioFlowing) {
  prepare_and_start_console();
  const std::string id = open_session(true, false);
  ASSERT_TRUE(handset.send(command::SetMode{id, "receive"}));
  ASSERT_TRUE(both_report(text(PortableText::AudioConnected)));

  service.push_reply(j4::testing::Reply::bad_gateway());
  ASSERT_TRUE(desktop.turns(1));
  const Said failed = said(desktop.take_events());
  EXPECT_EQ(portable::state_name(failed.state.value()), "active");
  EXPECT_EQ(failed.message, text(PortableText::GenericFailure));
  EXPECT_EQ(failed.link_status, text(PortableText::AudioConnected));

  const std::size_t played = console_audio->rendered().size();
  for (int i = 0; i < 3; ++i) both_active_with(text(PortableText::AudioConnected));
  EXPECT_TRUE(eventually([&] { return tone_played_after(*console_audio, played); }));
  EXPECT_TRUE(service.calls("stop").empty());
  EXPECT_EQ(desktop_audio->capture_opens(), 1u);
  EXPECT_EQ(console_audio->render_opens().size(), 1u);
}

// Turning the audio off ends both links; both sides then say so, while the
// request stays active.
TEST_F(ConsoleFlowTest, WithTheAudioTurnedOffBothSidesSayAudioOff) {
  prepare_and_start_console();
  const std::string id = open_session(true, false);
  ASSERT_TRUE(handset.send(command::SetMode{id, "receive"}));
  ASSERT_TRUE(both_report(text(PortableText::AudioConnected)));

  ASSERT_TRUE(handset.send(command::SetMode{id, "off"}));
  ASSERT_TRUE(both_report(text(PortableText::AudioOff)));
  EXPECT_TRUE(eventually([&] { return !desktop_audio->any_stream_open(); }));
  EXPECT_TRUE(eventually([&] { return !console_audio->any_stream_open(); }));
  both_active_with(text(PortableText::AudioOff));
  EXPECT_TRUE(service.calls("stop").empty());
}

}  // namespace
}  // namespace j4::console
