// The Portable console screen drawn headless through DesktopApp: a mesh
// worker and a host worker that the test plays, drives on a fixture tree and
// a clock the test moves. Each state of the tab, the clicks and the commands
// they send, the stop rules, and the order of the stops at unlink and exit.

#include <gtest/gtest.h>

#include <mutex>

#include "app/mesh_screen_test_support.hpp"
#include "portable/portable_text.hpp"
#include "portable/removable_drive_sysfs.hpp"
#include "testing/drive_fixture.hpp"
#include "testing/open_mesh_peer.hpp"
#include "testing/portable_texts.hpp"

namespace j4::app {
namespace {

namespace mw = core::mesh_worker;
namespace command = portable::command;
namespace event = portable::event;
using core::json::Json;
using j4::testing::open_mesh_peer;
using portable::PortableText;
using ui::ItemKind;

using j4::testing::text;

// What happened, in order, across threads.
class Sequence {
 public:
  // Worker threads call this, and the lock keeps their appends in one order.
  void add(std::string what) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(what));
  }
  // Returns a copy taken under the lock, so a test can compare it while threads may still add.
  std::vector<std::string> steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }

 private:
  // Mutable so that the const steps() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> steps_;
};

// Builds the app with the mesh worker and installs the portable host services: a drive tree built
// from fixtures, a manual clock, a console program path, and a start hook that the test controls.
class PortableScreenTest : public testing::MeshScreenFixture {
 protected:
  PortableScreenTest() {
    // Settles the portable language before any text(id) lookup, so the test's expected strings and
    // the drawn strings come from the same language.
    portable::settle_process_language(portable::PortableLanguage::EnUs);
    with_mesh_worker();
    auto& host = services_.portable_host;
    host.drives = std::make_shared<portable::SysfsDriveSource>(drives_.root());
    host.clock = clock_;
    host.console_program = "/opt/j4/J4 Console.exe";
    // Each start records its config and replaces worker_ with fresh channel ends, so commands()
    // and says() talk to the latest worker.
    host.start = [this](host::HostWorkerConfig config) -> core::Result<portable::WorkerHandle> {
      configs_.push_back(config);
      auto [handle, ends] = portable::make_worker_channels();
      worker_.emplace(std::move(ends));
      return std::move(handle);
    };
  }
  ~PortableScreenTest() override {
    // The UI driver is reset before the app.
    ui_.reset();
    app_.reset();
  }

  void open_tab() {
    open();
    ui_->frames(2);  // the top panel takes its height in the first frame
    ASSERT_TRUE(ui_->click(nav_label(Screen::Portable)));
  }
  // Sends a mesh Status whose peer is the given one, or left at its default for nullopt. It then
  // runs two frames so the app takes the event and the screen redraws.
  void publish(std::optional<core::store::MeshPeer> peer) {
    auto status = std::make_unique<mw::MeshStatus>();
    if (peer) status->peer = *peer;
    mesh_worker_->events.send(mw::mesh_event::Status{std::move(status)});
    ui_->frames(2);
  }
  void enable() {
    // The open peer is published first, since the enable button appears only once the enrollment
    // is usable.
    publish(open_mesh_peer());
    ASSERT_TRUE(ui_->click(text(PortableText::EnableHost)));
    ASSERT_TRUE(app_->portable().worker);
  }
  // The worker says `e`; the next frame's logic step takes it.
  void says(portable::WorkerEvent e) {
    // Queued on the worker's event side; the two frames that follow take it and draw the result.
    worker_->events.try_send(std::move(e));
    ui_->frames(2);
  }
  // Drains every command the app has sent the worker so far without blocking. Each call starts
  // empty, so a test sees only what was sent since the last drain.
  std::vector<portable::WorkerCommand> commands() {
    std::vector<portable::WorkerCommand> taken;
    while (auto c = worker_->commands.try_recv()) taken.push_back(std::move(*c));
    return taken;
  }
  // Null when no button with that caption is drawn in the last frame.
  const j4::testing::UiItem* button(PortableText id) const {
    return ui_->find(text(id), ItemKind::Button);
  }
  bool shows(PortableText id) const { return ui_->shows_text(text(id)); }

  // A host worker on a thread of its own that notes its Shutdown in `sequence`.
  host::HostWorkerStarter threaded_worker(std::shared_ptr<Sequence> sequence,
                                          std::function<std::string()> seen_at_shutdown) {
    // The returned starter ignores the config and runs a real worker thread that waits up to kWait
    // for each command. It skips every command except Shutdown. On Shutdown it records a step
    // holding what seen_at_shutdown reports at that moment, which lets a test see what had already
    // happened when the worker ended. When recv_for returns nothing, the loop ends with no note.
    return [sequence, seen_at_shutdown](host::HostWorkerConfig) {
      return portable::start_portable_worker(
          [sequence, seen_at_shutdown](portable::WorkerEnds ends) {
            while (auto c = ends.commands.recv_for(kWait)) {
              if (std::holds_alternative<command::Shutdown>(*c)) {
                sequence->add("portable worker shut down; " + seen_at_shutdown());
                return;
              }
            }
          });
    };
  }

  // A drive tree on disk that the SysfsDriveSource reads, and that tests can add sticks to or pull
  // sticks from.
  j4::testing::DriveFixture drives_;
  // The stick that is present from the start, so the drive list always has a first row, selected
  // by default.
  j4::testing::FixtureStick stick_ = drives_.add_stick("STICK", "4A3B-9C01");
  // The clock the host reads; it moves only when a test calls advance_ms.
  std::shared_ptr<core::ManualClock> clock_ = std::make_shared<core::ManualClock>(0, 5'000);
  // One entry for each start call, in call order.
  std::vector<host::HostWorkerConfig> configs_;
  // Empty until the first start, and replaced by each later start.
  std::optional<portable::WorkerEnds> worker_;
};

// With no peer, and with a CaptureOnly peer, only the notice card shows. The form and the enable
// button appear only for the open peer.
TEST_F(PortableScreenTest, UntilTheEnrollmentIsOpenActiveAndPairedOnlyThePairFirstNoticeShows) {
  open_tab();
  EXPECT_TRUE(shows(PortableText::HostTitle));
  EXPECT_TRUE(shows(PortableText::HostIntro));
  EXPECT_NE(ui_->find(text(PortableText::PairFirstNotice), ItemKind::Card), nullptr);
  EXPECT_EQ(button(PortableText::EnableHost), nullptr);

  auto capture_only = open_mesh_peer();
  capture_only.profile = core::mesh::IsolationProfile::CaptureOnly;
  publish(capture_only);
  EXPECT_NE(ui_->find(text(PortableText::PairFirstNotice), ItemKind::Card), nullptr);
  EXPECT_EQ(button(PortableText::EnableHost), nullptr);

  publish(open_mesh_peer());
  EXPECT_EQ(ui_->find(text(PortableText::PairFirstNotice), ItemKind::Card), nullptr);
  EXPECT_NE(ui_->find(text(PortableText::AddressLabel), ItemKind::TextField), nullptr);
  // The address and port are read from the drawn fields; the test never types them.
  EXPECT_TRUE(ui_->shows_text("192.168.1.20"));
  EXPECT_TRUE(shows(PortableText::SameNetworkNotice));
  EXPECT_NE(ui_->find(text(PortableText::PortLabel), ItemKind::NumberField), nullptr);
  EXPECT_TRUE(ui_->shows_text("47877"));
  ASSERT_NE(button(PortableText::EnableHost), nullptr);
  // Showing the form starts no worker.
  EXPECT_TRUE(configs_.empty());
}

// The start config carries exactly the snapshot's peer and the form's port. The first stick's row
// is selected with no click, and the create button starts enabled.
TEST_F(PortableScreenTest, EnablingStartsTheHostOverTheSnapshotsPeerAndShowsBothCards) {
  open_tab();
  enable();
  ASSERT_EQ(configs_.size(), 1u);
  EXPECT_EQ(configs_[0].enrollment, open_mesh_peer());
  EXPECT_EQ(configs_[0].port, 47877);

  EXPECT_TRUE(ui_->shows_text(text(PortableText::HostActiveAt) + " 192.168.1.20:47877"));
  EXPECT_TRUE(shows(PortableText::KeepOpenNotice));
  EXPECT_NE(button(PortableText::DisableHost), nullptr);
  EXPECT_EQ(button(PortableText::EnableHost), nullptr);
  EXPECT_NE(ui_->find(text(PortableText::CreateConsoleHeading), ItemKind::Header), nullptr);
  // The row's caption is the stick's mount point.
  const auto* row = ui_->find(stick_.mount_point.string(), ItemKind::Selectable);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->selected);
  EXPECT_NE(ui_->find(text(PortableText::ConsoleNameLabel), ItemKind::TextField), nullptr);
  EXPECT_TRUE(ui_->shows_text(text(PortableText::DefaultConsoleName)));
  ASSERT_NE(button(PortableText::CreateConsoleButton), nullptr);
  EXPECT_TRUE(button(PortableText::CreateConsoleButton)->enabled);
  EXPECT_NE(ui_->find(text(PortableText::AccessRequestsHeading), ItemKind::Header), nullptr);
  EXPECT_TRUE(shows(PortableText::NoPendingRequests));
}

// Ctrl-click turns the number field into a text box. Typed values outside 1024..65535 end at the
// nearer bound.
TEST_F(PortableScreenTest, ThePortFieldHoldsTypedAndDraggedValuesToItsRange) {
  open_tab();
  publish(open_mesh_peer());
  auto port_field = [&] { return ui_->find(text(PortableText::PortLabel), ItemKind::NumberField); };
  auto type_port = [&](std::string_view value) {
    ASSERT_NE(port_field(), nullptr);
    ui_->click_at(port_field()->center(), {.ctrl = true});
    ui_->type_text(value);
    ui_->press_key(ImGuiKey_Enter);
  };
  type_port("70000");
  EXPECT_EQ(app_->portable().port, 65535);
  type_port("80");
  EXPECT_EQ(app_->portable().port, 1024);
  type_port("50000");
  EXPECT_EQ(app_->portable().port, 50000);

  // Dragging to the right raises it, a quarter per pixel.
  const ImVec2 at = port_field()->center();
  ui_->move_mouse(at);
  ui_->press_mouse();
  // Ten moves of 8 px make 80 px, and at a quarter per pixel that is about 20. So the port must
  // rise above 50000 and stay at or below 50020.
  for (int step = 1; step <= 10; ++step) ui_->move_mouse({at.x + 8.0f * step, at.y});
  ui_->release_mouse();
  EXPECT_GT(app_->portable().port, 50000);
  EXPECT_LE(app_->portable().port, 50000 + 20);

  // The port handed to start is the one the field holds after the drag.
  ASSERT_TRUE(ui_->click(text(PortableText::EnableHost)));
  ASSERT_EQ(configs_.size(), 1u);
  EXPECT_EQ(configs_[0].port, app_->portable().port);
}

TEST_F(PortableScreenTest, ThePreparationCardSendsCreateConsoleAndWaitsForItsMessage) {
  // A second stick makes the selection visible. The padded name checks that the command carries it
  // trimmed.
  const auto second = drives_.add_stick("SPARE", "77AA-0001");
  open_tab();
  enable();
  ASSERT_NE(ui_->find(second.mount_point.string(), ItemKind::Selectable), nullptr);
  ASSERT_TRUE(ui_->click(second.mount_point.string()));
  EXPECT_TRUE(ui_->find(second.mount_point.string(), ItemKind::Selectable)->selected);
  EXPECT_FALSE(ui_->find(stick_.mount_point.string(), ItemKind::Selectable)->selected);
  replace_field(text(PortableText::ConsoleNameLabel), "  Travel console  ");
  ASSERT_TRUE(ui_->click(text(PortableText::CreateConsoleButton)));

  // Exactly one CreateConsole must go out. It carries the selected drive's root and serial, the
  // trimmed name, the form's address, the service's program path and the port.
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  const auto* create = std::get_if<command::CreateConsole>(&sent[0]);
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->drive.root, second.mount_point.string());
  EXPECT_EQ(create->drive.serial, "77AA-0001");
  EXPECT_EQ(create->address, "192.168.1.20");
  EXPECT_EQ(create->label, "Travel console");
  EXPECT_EQ(create->executable_path, "/opt/j4/J4 Console.exe");
  EXPECT_EQ(create->port, 47877);
  // While preparing, a card shows and the create button is disabled until the worker's Message
  // arrives.
  EXPECT_NE(ui_->find(text(PortableText::PreparingDrive), ItemKind::Card), nullptr);
  EXPECT_FALSE(button(PortableText::CreateConsoleButton)->enabled);

  says(event::Message{"Console created."});
  EXPECT_NE(ui_->find("Console created.", ItemKind::Card), nullptr);
  EXPECT_TRUE(button(PortableText::CreateConsoleButton)->enabled);

  // The refresh button lists the drives again and selects the first.
  drives_.pull(second);
  // After the pull, the refreshed list drops the spare stick and falls back to the first row.
  ASSERT_TRUE(ui_->click(text(PortableText::RefreshDrives)));
  EXPECT_EQ(ui_->find(second.mount_point.string(), ItemKind::Selectable), nullptr);
  EXPECT_TRUE(ui_->find(stick_.mount_point.string(), ItemKind::Selectable)->selected);

  // A blank name disables the button.
  replace_field(text(PortableText::ConsoleNameLabel), "   ");
  EXPECT_FALSE(button(PortableText::CreateConsoleButton)->enabled);
}

// A pending state is announced once for each request id: a toast, one attention request and
// unchecked boxes. Generate code stays disabled until a box is checked.
TEST_F(PortableScreenTest, APendingRequestIsAnnouncedOnceAndAnsweredWithACode) {
  open_tab();
  enable();
  const Json pending = {{"state", "pending"}, {"requestId", "r-1"}, {"label", "Travel console"}};
  says(event::State{pending});
  EXPECT_TRUE(ui_->shows_text(
      portable::fill_placeholders(PortableText::DeviceRequesting, "device", "Travel console")));
  EXPECT_EQ(app_->status().tone, ui::Tone::Info);
  EXPECT_EQ(app_->status().text, text(PortableText::RequestToast));
  EXPECT_EQ(frame_.attention_requests, 1);
  ASSERT_NE(button(PortableText::GenerateCode), nullptr);
  EXPECT_FALSE(button(PortableText::GenerateCode)->enabled);
  EXPECT_NE(button(PortableText::DenyOrEnd), nullptr);

  // Checking hear alone enables Generate. Below, it also yields allow_receive true and
  // allow_transmit false in Approve.
  ASSERT_TRUE(ui_->click(text(PortableText::AllowConsoleHear)));
  EXPECT_TRUE(button(PortableText::GenerateCode)->enabled);
  // The same request seen again keeps the box and raises no second notice.
  says(event::State{pending});
  EXPECT_TRUE(ui_->find(text(PortableText::AllowConsoleHear), ItemKind::Checkbox)->selected);
  EXPECT_EQ(frame_.attention_requests, 1);

  ASSERT_TRUE(ui_->click(text(PortableText::GenerateCode)));
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  const auto* approve = std::get_if<command::Approve>(&sent[0]);
  ASSERT_NE(approve, nullptr);
  EXPECT_EQ(approve->request_id, "r-1");
  EXPECT_TRUE(approve->allow_receive);
  EXPECT_FALSE(approve->allow_transmit);

  // The code arrives before the approved state, and the label shows it as sent.
  says(event::Code{"00420042"});
  says(event::State{{{"state", "approved"}, {"requestId", "r-1"}}});
  EXPECT_TRUE(shows(PortableText::EnterCodeNotice));
  EXPECT_NE(ui_->find("00420042", ItemKind::Label), nullptr);
  EXPECT_EQ(button(PortableText::GenerateCode), nullptr);

  // The code goes after 119 whole seconds, though the state still says approved.
  clock_->advance_ms(119'999);
  ui_->frames(2);
  EXPECT_NE(ui_->find("00420042", ItemKind::Label), nullptr);
  // At 119,999 ms the code still shows; one more millisecond makes 120,000 ms, and the code is
  // gone.
  clock_->advance_ms(1);
  ui_->frames(2);
  EXPECT_EQ(ui_->find("00420042", ItemKind::Label), nullptr);
  EXPECT_TRUE(shows(PortableText::EnterCodeNotice));

  // A second, different request is announced again with fresh boxes.
  says(event::State{{{"state", "pending"}, {"requestId", "r-2"}}});
  // A new id raises the count to 2. With no label in the state, the device text uses "Console".
  EXPECT_EQ(frame_.attention_requests, 2);
  EXPECT_TRUE(ui_->shows_text(
      portable::fill_placeholders(PortableText::DeviceRequesting, "device", "Console")));
  EXPECT_FALSE(ui_->find(text(PortableText::AllowConsoleHear), ItemKind::Checkbox)->selected);
}

// An active state with mode transmit shows the authorized-mode line and the worker's link status.
// Deny or end sends one Stop, and a closed state brings back the no-request text.
TEST_F(PortableScreenTest, AnActiveSessionShowsItsModeAndLinkStatusAndCanBeEnded) {
  open_tab();
  enable();
  says(event::State{{{"state", "active"}, {"requestId", "r-1"}, {"mode", "transmit"}}});
  says(event::LinkStatus{text(PortableText::AudioConnected)});
  EXPECT_TRUE(
      ui_->shows_text(text(PortableText::AuthorizedMode) + " " + text(PortableText::ModeTransmit)));
  EXPECT_TRUE(shows(PortableText::AudioConnected));

  ASSERT_TRUE(ui_->click(text(PortableText::DenyOrEnd)));
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::Stop>(sent[0]));

  says(event::State{{{"state", "closed"}}});
  EXPECT_TRUE(shows(PortableText::NoPendingRequests));
  // The deny button goes away with the request, since NoRequest returns before drawing it.
  EXPECT_EQ(button(PortableText::DenyOrEnd), nullptr);
}

// Disabling clears the worker in the same click, and the last command sent is Shutdown.
TEST_F(PortableScreenTest, DisablingTheHostStopsTheWorkerAndShowsTheFormAgain) {
  open_tab();
  enable();
  ASSERT_TRUE(ui_->click(text(PortableText::DisableHost)));
  EXPECT_FALSE(app_->portable().worker);
  auto sent = commands();
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(std::holds_alternative<command::Shutdown>(sent.back()));
  EXPECT_NE(button(PortableText::EnableHost), nullptr);
}

// A Message then Ended: the worker is cleared, the message's card stays, and the enable form
// returns.
TEST_F(PortableScreenTest, TheWorkersEndTurnsTheHostOffAndItsLastMessageStays) {
  open_tab();
  enable();
  // Queued ahead of Ended; the frames run by says() then take both.
  worker_->events.try_send(event::Message{text(PortableText::CheckPairing)});
  says(event::Ended{});
  EXPECT_FALSE(app_->portable().worker);
  EXPECT_NE(ui_->find(text(PortableText::CheckPairing), ItemKind::Card), nullptr);
  EXPECT_NE(button(PortableText::EnableHost), nullptr);
}

// A status naming another peer must stop the host within one logic call, with no frame drawn.
TEST_F(PortableScreenTest, ASnapshotOfAnotherPeerOrWithoutTheOpenProfileStopsTheHostInOneFrame) {
  open_tab();
  enable();
  auto other = open_mesh_peer("desk-2");
  auto status = std::make_unique<mw::MeshStatus>();
  status->peer = other;
  mesh_worker_->events.send(mw::mesh_event::Status{std::move(status)});
  // Logic only, with no draw, so the stop cannot depend on the screen being drawn.
  app_->logic(frame_);
  EXPECT_FALSE(app_->portable().worker);

  // Enabled again for the new peer, then the peer leaves the open profile.
  ui_->frames(2);
  ASSERT_TRUE(ui_->click(text(PortableText::EnableHost)));
  ASSERT_EQ(configs_.size(), 2u);
  EXPECT_EQ(configs_[1].enrollment.peer_id, "desk-2");
  // RemoteConsole is not the open profile, so the next status stops the worker and brings back the
  // notice card.
  other.profile = core::mesh::IsolationProfile::RemoteConsole;
  publish(other);
  EXPECT_FALSE(app_->portable().worker);
  EXPECT_NE(ui_->find(text(PortableText::PairFirstNotice), ItemKind::Card), nullptr);
}

TEST_F(PortableScreenTest, UnlinkWhileTheHostRunsStopsTheWorkerBeforeThePairIsRemoved) {
  auto sequence = std::make_shared<Sequence>();
  // The hook drains the mesh inbox at the moment the portable worker ends, so its note says
  // whether Unpair had been queued by then.
  services_.portable_host.start = threaded_worker(sequence, [this] {
    // The mesh worker's inbox as the portable worker ends.
    bool unpair = false;
    while (auto c = mesh_worker_->commands.try_recv()) {
      unpair = unpair || std::holds_alternative<mw::mesh_command::Unpair>(*c);
    }
    return unpair ? std::string("unpair already sent") : std::string("no unpair yet");
  });
  open_tab();
  enable();
  app_->unlink_computer();
  EXPECT_FALSE(app_->portable().worker);
  // unlink_computer returns with the note already recorded, and the note shows that no Unpair had
  // been queued yet.
  EXPECT_EQ(sequence->steps(),
            std::vector<std::string>{"portable worker shut down; no unpair yet"});
  bool unpair = false;
  // Unpair is found only now, so it was queued after the portable worker shut down.
  while (auto c = mesh_worker_->commands.try_recv()) {
    unpair = unpair || std::holds_alternative<mw::mesh_command::Unpair>(*c);
  }
  EXPECT_TRUE(unpair);
}

// The relay service builds a runtime whose thread notes its own Shutdown. The portable worker's
// note must come first and must see "relay up".
TEST_F(PortableScreenTest, ClosingTheWindowStopsTheHostBeforeTheRelayWorker) {
  auto sequence = std::make_shared<Sequence>();
  services_.portable_host.start = threaded_worker(sequence, [] { return std::string("relay up"); });
  services_.relay = [sequence](const std::filesystem::path&) -> core::Result<relay::RelayRuntime> {
    auto [ui, worker] = relay::RelayRuntime::make_channels();
    auto thread = core::start_thread(
        "j4-relay-ui", [commands = std::move(worker.commands), sequence]() mutable {
          while (auto message = commands.recv()) {
            const auto* command = std::get_if<relay::RelayCommand>(&*message);
            if (command && std::holds_alternative<relay::relay_command::Shutdown>(*command)) {
              sequence->add("relay worker shut down");
              return;
            }
          }
        });
    // A failed thread start is returned as the service's error.
    if (!thread) return std::unexpected(thread.error());
    // The close waits for the thread to take its Shutdown, however long that takes.
    return relay::RelayRuntime(std::move(ui.commands), std::move(ui.messages), std::move(*thread),
                               kWait);
  };
  open_tab();
  enable();
  // The steps are read right after on_exit, so both workers have noted their Shutdown by the time
  // it returns.
  app_->on_exit();
  EXPECT_EQ(sequence->steps(), (std::vector<std::string>{"portable worker shut down; relay up",
                                                         "relay worker shut down"}));
  EXPECT_FALSE(app_->portable().worker);
}

}  // namespace
}  // namespace j4::app
