// The Portable console tab's logic without a window: the stop rules, the
// worker's events, the code's expiry, and what the clicks send. The worker is
// the test: it holds the worker's ends of the channels.

#include "host/portable_tab.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/util/executable_path.hpp"
#include "portable/portable_state.hpp"
#include "portable/portable_text.hpp"
#include "portable/removable_drive_sysfs.hpp"
#include "testing/drive_fixture.hpp"
#include "testing/open_mesh_peer.hpp"
#include "testing/portable_texts.hpp"

namespace j4::host {
namespace {

using core::json::Json;
using core::mesh::IsolationProfile;
using portable::PortableText;
namespace command = portable::command;
namespace event = portable::event;

using j4::testing::text;

// Members are built before the constructor body, so the drive fixture and its one stick exist when
// the drive source is made; English is settled so texts compare as the literal strings below.
class PortableTabTest : public ::testing::Test {
 protected:
  PortableTabTest() {
    portable::settle_process_language(portable::PortableLanguage::EnUs);
    status.peer = j4::testing::open_mesh_peer();
    services.drives = std::make_shared<portable::SysfsDriveSource>(fixture.root());
    services.console_program = "/opt/j4/J4 Console.exe";
    // Records each config and keeps the worker's channel ends, replacing them on every start, so
    // `worker` always speaks for the newest handle.
    services.start = [this](HostWorkerConfig config) -> core::Result<portable::WorkerHandle> {
      started.push_back(config);
      auto [handle, ends] = portable::make_worker_channels();
      worker.emplace(std::move(ends));
      return std::move(handle);
    };
  }

  void enable() {
    enable_portable_host(tab, status.peer, services);
    ASSERT_TRUE(tab.worker);
  }
  // The worker says `e`; the next frame at `now_ms` takes it.
  PortableFrameResult says(portable::WorkerEvent e, std::int64_t now_ms = 0) {
    // One event queued, then exactly one frame with the usable snapshot takes it.
    worker->events.try_send(std::move(e));
    return handle_portable_events(tab, &status, now_ms);
  }
  std::vector<portable::WorkerCommand> commands() {
    std::vector<portable::WorkerCommand> taken;
    while (auto c = worker->commands.try_recv()) taken.push_back(std::move(*c));
    return taken;
  }
  bool shut_down() {
    const auto taken = commands();
    // True only when the last command taken is Shutdown, the command a stopped worker receives
    // last here.
    return !taken.empty() && std::holds_alternative<command::Shutdown>(taken.back());
  }

  j4::testing::DriveFixture fixture;
  j4::testing::FixtureStick stick = fixture.add_stick("STICK", "4A3B-9C01");
  core::mesh_worker::MeshStatus status;
  PortableHostServices services;
  std::vector<HostWorkerConfig> started;
  std::optional<portable::WorkerEnds> worker;
  PortableTabState tab = initial_portable_tab_state("192.168.1.20");
};

// "desk-1" is the peer id of open_mesh_peer; the single listed drive is the fixture's stick, at
// index 0.
TEST_F(PortableTabTest, EnablingStartsAWorkerOverACopyOfThePeerAndListsTheDrives) {
  tab.port = 50000;
  enable();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].enrollment, status.peer);
  EXPECT_EQ(started[0].port, 50000);
  EXPECT_EQ(started[0].drives, services.drives);
  EXPECT_EQ(tab.host_peer_id, "desk-1");
  ASSERT_EQ(tab.drives.size(), 1u);
  EXPECT_EQ(tab.drives[0].root, stick.mount_point.string());
  EXPECT_EQ(tab.selected_drive, 0u);
  // Nothing is sent before the worker's first turn.
  EXPECT_TRUE(commands().empty());
}

// A starter that fails leaves no handle, and "thread_spawn_failed" maps to the generic failure
// text.
TEST_F(PortableTabTest, AWorkerThatCannotStartLeavesTheHostOffWithTheGenericMessage) {
  services.start = [](HostWorkerConfig) -> core::Result<portable::WorkerHandle> {
    return core::fail_code("thread_spawn_failed");
  };
  enable_portable_host(tab, status.peer, services);
  EXPECT_FALSE(tab.worker);
  EXPECT_EQ(tab.message, text(PortableText::GenericFailure));
}

// Each case spoils the snapshot one way; the running host stops in that frame.
TEST_F(PortableTabTest, TheHostStopsWithinOneFrameWhenTheEnrollmentStopsBeingUsable) {
  // `missing` replaces the snapshot with null; the other cases spoil one field of a copy.
  const struct {
    const char* name;
    void (*spoil)(core::mesh_worker::MeshStatus&);
    bool missing;
  } cases[] = {
      {"snapshot missing", [](core::mesh_worker::MeshStatus&) {}, true},
      {"not active", [](core::mesh_worker::MeshStatus& s) { s.peer.active = false; }, false},
      {"not paired", [](core::mesh_worker::MeshStatus& s) { s.peer.paired = false; }, false},
      {"capture only",
       [](core::mesh_worker::MeshStatus& s) { s.peer.profile = IsolationProfile::CaptureOnly; },
       false},
      {"remote console",
       [](core::mesh_worker::MeshStatus& s) { s.peer.profile = IsolationProfile::RemoteConsole; },
       false},
      {"another peer", [](core::mesh_worker::MeshStatus& s) { s.peer.peer_id = "desk-2"; }, false},
  };
  // Each case starts from a fresh open peer and enables again, so `worker` holds the ends of the
  // host stopped in that same case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    status.peer = j4::testing::open_mesh_peer();
    enable();
    tab.access_code = "01234567";
    // Busy and a code are set so the stop's clearing of both can be seen.
    tab.busy = true;
    EXPECT_FALSE(handle_portable_events(tab, &status, 0).new_request);
    ASSERT_TRUE(tab.worker) << "a usable snapshot keeps the host";

    // The spoiled copy leaves `status` usable, so the first frame of every case keeps its host.
    auto spoiled = status;
    c.spoil(spoiled);
    handle_portable_events(tab, c.missing ? nullptr : &spoiled, 0);
    EXPECT_FALSE(tab.worker);
    EXPECT_TRUE(shut_down());
    EXPECT_EQ(tab.access_code, "");
    EXPECT_FALSE(tab.busy);
  }
}

// Traced: r-1 after idle is new; r-1 again is not; r-2 is new and unticks; after idle, id 2 is
// new, and "2" after 2 is new because the JSON values differ.
TEST_F(PortableTabTest, ANewPendingRequestIsNotedOnceAndUnticksTheBoxes) {
  enable();
  const Json pending = {{"state", "pending"}, {"requestId", "r-1"}, {"label", "Travel"}};
  EXPECT_TRUE(says(event::State{pending}).new_request);
  EXPECT_EQ(tab.state, pending);

  tab.allow_hear = true;
  tab.allow_play = true;
  // The same request seen again: no notice, the boxes stay.
  EXPECT_FALSE(says(event::State{pending}).new_request);
  EXPECT_TRUE(tab.allow_hear);
  EXPECT_TRUE(tab.allow_play);

  // Another request: a notice and fresh boxes.
  EXPECT_TRUE(says(event::State{{{"state", "pending"}, {"requestId", "r-2"}}}).new_request);
  EXPECT_FALSE(tab.allow_hear);
  EXPECT_FALSE(tab.allow_play);

  // Request ids compare as JSON values: a number is not its text.
  says(event::State{{{"state", "idle"}}});
  EXPECT_TRUE(says(event::State{{{"state", "pending"}, {"requestId", 2}}}).new_request);
  EXPECT_TRUE(says(event::State{{{"state", "pending"}, {"requestId", "2"}}}).new_request);
  // Other states are never a new request.
  EXPECT_FALSE(says(event::State{{{"state", "approved"}, {"requestId", "r-3"}}}).new_request);
}

// Code arrives at 1 000 ms: at 120 999 ms the age is 119 whole seconds and it stays; at 121 000 ms
// it is 120 and the expiry clears it after the approved State is applied.
TEST_F(PortableTabTest, TheCodeShowsOnlyWhileApprovedAndForAtMost119WholeSeconds) {
  enable();
  says(event::State{{{"state", "approved"}, {"requestId", "r-1"}}}, 1'000);
  says(event::Code{"00420042"}, 1'000);
  EXPECT_EQ(tab.access_code, "00420042");
  EXPECT_EQ(tab.code_time_ms, 1'000);

  // Still "approved" and 119.999 s old: shown.
  EXPECT_FALSE(handle_portable_events(tab, &status, 120'999).new_request);
  EXPECT_EQ(tab.access_code, "00420042");
  // 120 s: gone, although the service still reports "approved".
  says(event::State{{{"state", "approved"}, {"requestId", "r-1"}}}, 121'000);
  EXPECT_EQ(tab.access_code, "");

  // A state other than "approved" clears a fresh code at once.
  says(event::Code{"11112222"}, 200'000);
  // "active" is not "approved", so the code from 200 000 ms goes one millisecond later, long
  // before its expiry.
  says(event::State{{{"state", "active"}, {"requestId", "r-1"}}}, 200'001);
  EXPECT_EQ(tab.access_code, "");
}

// A non-empty Message ends busy; successive LinkStatus texts simply overwrite each other.
TEST_F(PortableTabTest, MessagesEndTheBusySpellAndLinkStatusesReplaceEachOther) {
  enable();
  tab.busy = true;
  says(event::Message{"Console created at /media/STICK/J4 Console/J4 Console.exe."});
  EXPECT_FALSE(tab.busy);
  EXPECT_EQ(tab.message, "Console created at /media/STICK/J4 Console/J4 Console.exe.");
  says(event::LinkStatus{text(PortableText::ConnectingAudio)});
  says(event::LinkStatus{text(PortableText::AudioConnected)});
  EXPECT_EQ(tab.link_status, text(PortableText::AudioConnected));
}

// The first empty Message arrives while not busy and clears; create_console then sets busy with
// the preparing text, which the second empty Message leaves in place.
TEST_F(PortableTabTest, AnEmptyMessageClearsTheMessageButNotAPreparationUnderWay) {
  enable();
  says(event::Message{text(PortableText::GenericFailure)});
  says(event::Message{""});
  EXPECT_EQ(tab.message, "");

  // One default drive and the default console name are enough for can_create_console.
  tab.drives = {portable::RemovableDrive{}};
  create_console(tab, "/opt/j4/J4 Console.exe");
  ASSERT_TRUE(tab.busy);
  says(event::Message{""});
  EXPECT_TRUE(tab.busy);
  EXPECT_EQ(tab.message, text(PortableText::PreparingDrive));
}

// "closed" resets the link line, and an "active" State does not touch it, so r-2 starts from
// "Audio off".
TEST_F(PortableTabTest, NoLinkLineOutlivesTheRequestOrTheWorkerItCameFrom) {
  enable();
  says(event::State{{{"state", "active"}, {"requestId", "r-1"}, {"mode", "receive"}}});
  says(event::LinkStatus{text(PortableText::AudioConnected)});
  // The request ends; the next one becomes active before its first LinkStatus.
  says(event::State{{{"state", "closed"}}});
  says(event::State{{{"state", "active"}, {"requestId", "r-2"}, {"mode", "off"}}});
  EXPECT_EQ(access_card(tab), AccessCard::Active);
  EXPECT_EQ(tab.link_status, text(PortableText::AudioOff));

  // Disabled and enabled again: the new worker has said nothing yet.
  says(event::LinkStatus{text(PortableText::AudioConnected)});
  // The stop itself resets state and link line; the frame after re-enabling has no events, so what
  // remains comes from that reset.
  stop_portable_host(tab);
  enable();
  handle_portable_events(tab, &status, 0);
  EXPECT_EQ(access_card(tab), AccessCard::NoRequest);
  EXPECT_EQ(tab.link_status, text(PortableText::AudioOff));
}

// Ended stops the host and breaks the drain, so the Message queued behind it never reaches the tab
// and the message stays empty.
TEST_F(PortableTabTest, EndedStopsTheHostAndLeavesLaterEventsUntaken) {
  enable();
  tab.busy = true;
  says(event::Code{"12345678"});
  worker->events.try_send(event::Ended{});
  worker->events.try_send(event::Message{"after the end"});
  handle_portable_events(tab, &status, 0);
  EXPECT_FALSE(tab.worker);
  EXPECT_EQ(tab.access_code, "");
  EXPECT_FALSE(tab.busy);
  EXPECT_EQ(tab.message, "");
}

TEST_F(PortableTabTest, TheCreateButtonNeedsADriveANameAndNoPreparationUnderWay) {
  enable();
  EXPECT_TRUE(can_create_console(tab));
  const struct {
    const char* name;
    void (*spoil)(PortableTabState&);
  } cases[] = {
      {"busy", [](PortableTabState& t) { t.busy = true; }},
      {"no drives", [](PortableTabState& t) { t.drives.clear(); }},
      {"selection past the list", [](PortableTabState& t) { t.selected_drive = 1; }},
      {"blank name", [](PortableTabState& t) { t.console_name = " \t "; }},
      {"empty name", [](PortableTabState& t) { t.console_name.clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A default-built state with only the drives and name copied: not busy, index 0, so each spoil
    // breaks exactly one condition.
    PortableTabState copy;
    copy.drives = tab.drives;
    copy.console_name = tab.console_name;
    c.spoil(copy);
    EXPECT_FALSE(can_create_console(copy));
  }
}

// The name is trimmed before sending; the drive is the one listed at index 0.
TEST_F(PortableTabTest, CreatingAConsoleSendsTheDriveTheAddressTheTrimmedNameAndThePort) {
  tab.port = 50001;
  enable();
  tab.console_name = "  Travel console ";
  tab.address = "10.0.0.7";
  create_console(tab, services.console_program);
  EXPECT_TRUE(tab.busy);
  EXPECT_EQ(tab.message, text(PortableText::PreparingDrive));
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  const auto* create = std::get_if<command::CreateConsole>(&sent[0]);
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->drive, tab.drives[0]);
  EXPECT_EQ(create->address, "10.0.0.7");
  EXPECT_EQ(create->label, "Travel console");
  EXPECT_EQ(create->executable_path, "/opt/j4/J4 Console.exe");
  EXPECT_EQ(create->port, 50001);

  // While busy a second click sends nothing.
  create_console(tab, services.console_program);
  EXPECT_TRUE(commands().empty());
}

TEST_F(PortableTabTest, ApprovalNeedsABoxAndNamesTheStatesRequest) {
  enable();
  // A box must be ticked first, so the first approve sends nothing.
  says(event::State{{{"state", "pending"}, {"requestId", "r-7"}}});
  approve_request(tab);
  EXPECT_TRUE(commands().empty());
  EXPECT_FALSE(can_approve(tab));

  // allow_play maps to allow_transmit and allow_hear to allow_receive.
  tab.allow_play = true;
  approve_request(tab);
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  const auto* approve = std::get_if<command::Approve>(&sent[0]);
  ASSERT_NE(approve, nullptr);
  EXPECT_EQ(approve->request_id, "r-7");
  EXPECT_FALSE(approve->allow_receive);
  EXPECT_TRUE(approve->allow_transmit);

  // A request id that is not a text is sent as the empty text.
  says(event::State{{{"state", "pending"}, {"requestId", 7}}});
  tab.allow_hear = true;
  approve_request(tab);
  sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<command::Approve>(sent[0]).request_id, "");
}

// A single Stop advances the shared generation counter by exactly one.
TEST_F(PortableTabTest, StoppingSendsStopAndClearsTheCodeAndAdvancesTheGeneration) {
  enable();
  tab.access_code = "12345678";
  const auto before = worker->generation->load();
  stop_request(tab);
  EXPECT_EQ(tab.access_code, "");
  auto sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::Stop>(sent[0]));
  EXPECT_EQ(worker->generation->load(), before + 1);
}

// Without a worker every command is dropped, and no click starts one.
TEST_F(PortableTabTest, CardClicksWithoutAWorkerGoNowhere) {
  tab.drives = {portable::RemovableDrive{"/media/STICK", "4A3B-9C01"}};
  tab.allow_hear = true;
  create_console(tab, services.console_program);
  approve_request(tab);
  stop_request(tab);
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(tab.worker);
}

// Traced through port_from_field: 70 000 is held to 65 535; -3, 0.5 and NaN give 0; fractions are
// cut, not rounded.
TEST(PortableTabPort, TheFieldsValueIsHeldToSixteenBitsAndTruncated) {
  const struct {
    double value;
    std::uint16_t stored;
  } cases[] = {{47877, 47877}, {1024.9, 1024}, {65535, 65535},   {70000, 65535},
               {-3, 0},        {0.5, 0},       {65534.99, 65534}};
  for (const auto& c : cases) {
    EXPECT_EQ(port_from_field(c.value), c.stored) << c.value;
  }
  EXPECT_EQ(port_from_field(std::numeric_limits<double>::quiet_NaN()), 0);
}

// A non-string "state" and a non-object state both fall through to NoRequest.
TEST_F(PortableTabTest, TheAccessCardFollowsTheState) {
  const struct {
    Json state;
    AccessCard card;
  } cases[] = {
      {{{"state", "pending"}}, AccessCard::Pending},
      {{{"state", "approved"}}, AccessCard::Approved},
      {{{"state", "active"}}, AccessCard::Active},
      {{{"state", "idle"}}, AccessCard::NoRequest},
      {{{"state", "closed"}}, AccessCard::NoRequest},
      {{{"state", "expired"}}, AccessCard::NoRequest},
      {{{"state", 3}}, AccessCard::NoRequest},
      {Json::array(), AccessCard::NoRequest},
  };
  for (const auto& c : cases) {
    tab.state = c.state;
    EXPECT_EQ(access_card(tab), c.card) << core::json::dump(c.state);
  }
}

// A numeric label falls back to "Console"; in the modes table, nullptr means the "mode" key is
// left out.
TEST_F(PortableTabTest, TheCardsTextsNameTheDeviceAndTheMode) {
  tab.state = {{"state", "pending"}, {"label", "Travel"}};
  EXPECT_EQ(requesting_device_text(tab),
            "Travel is requesting access. Generate a code only if you started this request.");
  tab.state = {{"state", "pending"}, {"label", 5}};
  EXPECT_EQ(requesting_device_text(tab),
            "Console is requesting access. Generate a code only if you started this request.");

  const struct {
    Json mode;
    PortableText name;
  } modes[] = {{"receive", PortableText::ModeReceive},
               {"transmit", PortableText::ModeTransmit},
               {"off", PortableText::ModeOff},
               {"sideways", PortableText::ModeOff},
               {nullptr, PortableText::ModeOff}};
  for (const auto& m : modes) {
    tab.state = {{"state", "active"}};
    if (!m.mode.is_null()) tab.state["mode"] = m.mode;
    EXPECT_EQ(authorized_mode_text(tab), "Console authorized. Mode: " + text(m.name));
  }
}

// Needs the test binary's own path to be readable, otherwise the bare name would be returned.
TEST(ConsoleProgramPath, IsTheDrivesProgramNameBesideTheRunningProgram) {
  const auto self = core::current_executable_path();
  ASSERT_TRUE(self);
  EXPECT_EQ(console_program_path(), self->parent_path() / "J4 Console.exe");
}

}  // namespace
}  // namespace j4::host
