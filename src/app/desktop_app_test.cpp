/*
 * Drives a DesktopApp through its public steps (after_first_frame, logic, select_screen,
 * take_update_result and on_exit) and checks the screen, the status line, the histories and what
 * reached the workers. Workers are supplied through services_ lambdas that either fail or give the
 * test the worker's channel ends. The test then sends events as a worker would and reads back the
 * commands the app sent. Rows are written straight into the local store so that a history reload
 * can be seen. RecordingLogger collects log lines by level and target for the error and notice
 * checks.
 */
#include "app/desktop_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/desktop_app_test_support.hpp"
#include "app/log/log_recorder_test_support.hpp"
#include "app/ui_text.hpp"
#include "core/store/store_test_support.hpp"
#include "portable/portable_text.hpp"
#include "release/release_identity.hpp"
#include "testing/hang_bound.hpp"

namespace j4::app {
namespace {

namespace fs = std::filesystem;
using testing::DesktopAppFixture;
using testing::link_states_sent;
using testing::RecordingLogger;
using ui::Tone;

// The target the app's own error lines carry, as RecordingLogger::messages filters them.
constexpr const char* kAppTarget = "j4_workspace_suite::app";

// Opens a second connection on the app's database and inserts one SENT notification row. posted_at
// is spliced in as SQL text, so the quoted text that the failed-read test passes lands in
// posted_at_ms as it stands.
void add_notification(const fs::path& database, const std::string& title, const char* posted_at) {
  auto store = core::store::open_local_store(database);
  // In a void helper a failed ASSERT returns only from this function; the calling test carries on.
  ASSERT_TRUE(store);
  core::store::testing::must_exec(
      store->connection(),
      "INSERT INTO tracked_notifications (source_app, app_label, title, text, category, "
      "posted_at_ms, extracted_amount, forward_status) VALUES ('app', 'App', '" +
          title + "', '', 'SYSTEM', " + posted_at + ", NULL, 'SENT')");
}

// One ingest log row at a fixed at_ms of 5, which the app lists among its deliveries.
void add_delivery(const fs::path& database, const std::string& title) {
  auto store = core::store::open_local_store(database);
  ASSERT_TRUE(store);
  core::store::testing::must_exec(store->connection(),
                                  "INSERT INTO ingest_logs (source_app, title, at_ms, status) "
                                  "VALUES ('app', '" +
                                      title + "', 5, 'SENT')");
}

using DesktopAppTest = DesktopAppFixture;

// create() has already run after_first_frame. Even so, with the fixture's default services neither
// mesh nor relay is running, and both snapshots stay null.
TEST_F(DesktopAppTest, StartsOnAccountWithTheStoreOpenAndThePortableDefaults) {
  auto app = create();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->screen(), Screen::Account);
  EXPECT_FALSE(app->status().text);
  EXPECT_TRUE(fs::is_regular_file(database()));
  EXPECT_EQ(app->database_path(), database());

  const auto& tab = app->portable();
  // The address is what the fixture's lan_address lambda returns; the port is the tab's own
  // default.
  EXPECT_EQ(tab.address, "192.168.1.20");
  EXPECT_EQ(tab.port, 47877);
  EXPECT_EQ(tab.console_name, portable::portable_text(portable::PortableText::DefaultConsoleName));
  EXPECT_EQ(tab.state, core::json::Json::parse(R"({"state":"idle"})"));
  EXPECT_TRUE(tab.access_code.empty());
  EXPECT_FALSE(tab.busy);

  EXPECT_FALSE(app->mesh_running());
  EXPECT_FALSE(app->relay_running());
  EXPECT_EQ(app->mesh_status(), nullptr);
  EXPECT_EQ(app->relay_state(), nullptr);
  EXPECT_FALSE(app->published_version());
}

// Calls DesktopApp::create directly rather than the fixture's create(), so the state before
// after_first_frame can be checked. Each service lambda records its name as it is called, which
// fixes the start order.
TEST_F(DesktopAppTest, StartsTheWorkersOnceTheFirstFrameIsShownInTheirOrder) {
  std::vector<std::string> started;
  services_.check_access = [&] {
    started.push_back("capture access");
    return capture::CaptureStatus::unavailable(capture::kSessionBusUnavailable);
  };
  services_.capture = [&] {
    started.push_back("capture");
    return core::Receiver<capture::CapturedNotification>();
  };
  // The relay fails while the later services still run, so one worker that fails to start does not
  // keep the others from starting.
  services_.relay = [&](const fs::path&) -> core::Result<relay::RelayRuntime> {
    started.push_back("relay");
    return core::fail_code("thread_spawn_failed");
  };
  services_.mesh = [&](const fs::path&) -> core::Result<core::mesh_worker::MeshRuntime> {
    started.push_back("mesh");
    auto [runtime, worker] = core::mesh_worker::MeshRuntime::make();
    mesh_worker_.emplace(std::move(worker));
    return std::move(runtime);
  };
  services_.update_check = [&] {
    started.push_back("update check");
    return core::Receiver<std::string>();
  };
  std::vector<std::string> steps;
  auto app = DesktopApp::create(std::move(services_),
                                [&](std::string_view step) { steps.emplace_back(step); });
  ASSERT_TRUE(app);
  // What the first frame draws is there; no worker has started yet.
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE((*app)->mesh_running());
  EXPECT_EQ((*app)->portable().address, "192.168.1.20");
  EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string(kWorkersStartedStep)), 0);

  (*app)->after_first_frame(frame_);
  // Capture access is checked before capture starts, and the update check comes last, after both
  // workers.
  EXPECT_EQ(started, (std::vector<std::string>{"capture access", "capture", "relay", "mesh",
                                               "update check"}));
  EXPECT_TRUE((*app)->mesh_running());
  EXPECT_FALSE((*app)->relay_running());
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), kWorkersStartedStep);

  // Later frames start nothing again.
  (*app)->after_first_frame(frame_);
  (*app)->start_workers();
  // Still five calls: a second after_first_frame and an explicit start_workers start nothing, and
  // kWorkersStartedStep is reported once.
  EXPECT_EQ(started.size(), 5u);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string(kWorkersStartedStep)), 1);
}

// An empty probe result is kept as an empty address, not replaced by a default.
TEST_F(DesktopAppTest, AFailedLanProbeLeavesTheAddressEmpty) {
  services_.lan_address = [] { return std::string(); };
  auto app = create();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->portable().address, "");
}

// A directory at the database path makes opening the store fail. create returns an error before
// any service lambda runs, and worker_started would record it if one did.
TEST_F(DesktopAppTest, ADatabaseThatCannotBeOpenedFailsBeforeAnyWorkerStarts) {
  fs::create_directories(database());  // a directory where the file should be
  bool worker_started = false;
  services_.mesh = [&](const fs::path&) -> core::Result<core::mesh_worker::MeshRuntime> {
    worker_started = true;
    return core::fail("not reached");
  };
  services_.update_check = [&] {
    worker_started = true;
    return core::Receiver<std::string>();
  };
  EXPECT_FALSE(DesktopApp::create(std::move(services_)));
  EXPECT_FALSE(worker_started);
}

// The two start failures are logged relay first, then mesh, the order start_workers calls them in.
TEST_F(DesktopAppTest, WorkersThatDoNotStartAreLoggedAndLeftOut) {
  RecordingLogger logger;
  services_.mesh = [](const fs::path&) -> core::Result<core::mesh_worker::MeshRuntime> {
    return core::fail_code("thread_spawn_failed");
  };
  services_.relay = [](const fs::path&) -> core::Result<relay::RelayRuntime> {
    return core::fail_code("thread_spawn_failed");
  };
  auto app = create();
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->mesh_running());
  EXPECT_FALSE(app->relay_running());
  EXPECT_EQ(logger.messages(log::Level::Error, kAppTarget),
            (std::vector<std::string>{"relay worker did not start: thread_spawn_failed",
                                      "mesh worker did not start: thread_spawn_failed"}));

  // With no mesh worker a click sends nothing and logs nothing.
  app->select_screen(Screen::Mesh);
  // Selecting Mesh sends a link state when a mesh worker exists; with none, the log still holds
  // only the two start errors.
  app->select_screen(Screen::System);
  EXPECT_EQ(app->screen(), Screen::System);
  EXPECT_EQ(logger.records().size(), 2u);
}

// Each click sends one SetLinkState, even the repeated Mesh click that changes nothing: Foreground
// for Mesh, Background for any other screen. link_states_sent fails on any other command, so the
// app also sent nothing while it started.
TEST_F(DesktopAppTest, NavigationTellsTheMeshWorkerWhereTheUserIs) {
  with_mesh_worker();
  auto app = create();
  ASSERT_TRUE(app && mesh_worker_);

  const struct {
    Screen clicked;
    core::mesh_worker::MeshLinkState sent;
  } clicks[] = {
      {Screen::Mesh, core::mesh_worker::MeshLinkState::Foreground},
      {Screen::Mesh, core::mesh_worker::MeshLinkState::Foreground},
      {Screen::Deliveries, core::mesh_worker::MeshLinkState::Background},
      {Screen::Mesh, core::mesh_worker::MeshLinkState::Foreground},
      {Screen::Account, core::mesh_worker::MeshLinkState::Background},
      {Screen::Portable, core::mesh_worker::MeshLinkState::Background},
  };
  std::vector<core::mesh_worker::MeshLinkState> expected;
  for (const auto& click : clicks) {
    app->select_screen(click.clicked);
    EXPECT_EQ(app->screen(), click.clicked);
    expected.push_back(click.sent);
  }
  EXPECT_EQ(link_states_sent(mesh_worker_->commands), expected);
}

TEST_F(DesktopAppTest, CommandsToAMeshWorkerThatEndedAreDroppedWithAnError) {
  RecordingLogger logger;
  with_mesh_worker();
  auto app = create();
  ASSERT_TRUE(app && mesh_worker_);
  // Resetting the optional destroys the test's worker ends, so the app's next send finds the
  // channel closed. The mesh runtime then logs the drop under its own target.
  mesh_worker_.reset();  // the worker ended

  app->select_screen(Screen::Mesh);
  EXPECT_EQ(logger.messages(log::Level::Error, "j4_workspace_suite::mesh_runtime"),
            std::vector<std::string>{"mesh worker is gone; command dropped"});
}

// Destroying the app queues Shutdown and closes the command channel; one try_recv finds it.
TEST_F(DesktopAppTest, DroppingTheAppSendsTheMeshWorkerShutdown) {
  with_mesh_worker();
  auto app = create();
  ASSERT_TRUE(app && mesh_worker_);
  app.reset();
  auto command = mesh_worker_->commands.try_recv();
  ASSERT_TRUE(command);
  EXPECT_TRUE(std::holds_alternative<core::mesh_worker::mesh_command::Shutdown>(*command));
  EXPECT_TRUE(mesh_worker_->commands.is_closed());
}

// Rows written after creation stay unseen until a navigation. A logic step with nothing captured
// rereads nothing, while selecting the screen already shown still counts as a navigation and
// reloads both lists.
TEST_F(DesktopAppTest, NavigationReadsTheHistoriesAgain) {
  auto app = create();
  ASSERT_TRUE(app);
  EXPECT_TRUE(app->history().notifications.empty());

  add_notification(database(), "older", "10");
  add_notification(database(), "newer", "20");
  add_delivery(database(), "attempt");
  app->logic(frame_);  // nothing captured: the lists stay as they were
  EXPECT_TRUE(app->history().notifications.empty());

  app->select_screen(app->screen());
  // Newest first: "newer" (posted_at 20) comes before "older" (10).
  ASSERT_EQ(app->history().notifications.size(), 2u);
  EXPECT_EQ(app->history().notifications[0].title, "newer");
  ASSERT_EQ(app->history().deliveries.size(), 1u);
  EXPECT_EQ(app->history().deliveries[0].title, "attempt");
}

// A row whose posted_at_ms holds text makes the notification read fail. The old list is kept and
// the delivery read still runs. The status line gets the short text, and the log gets the same
// text followed by a colon and the cause.
TEST_F(DesktopAppTest, AFailedHistoryReadKeepsTheListAndShowsTheContext) {
  RecordingLogger logger;
  add_notification(database(), "kept", "10");
  add_delivery(database(), "first");
  auto app = create();
  ASSERT_TRUE(app);
  ASSERT_EQ(app->history().notifications.size(), 1u);

  add_notification(database(), "unreadable", "'not a time'");
  add_delivery(database(), "second");
  app->select_screen(Screen::Notifications);

  ASSERT_EQ(app->history().notifications.size(), 1u);
  EXPECT_EQ(app->history().notifications[0].title, "kept");
  EXPECT_EQ(app->history().deliveries.size(), 2u);  // the second read went on
  EXPECT_EQ(app->status().tone, Tone::Danger);
  EXPECT_EQ(app->status().text, "não foi possível ler o histórico local.");
  const auto errors = logger.messages(log::Level::Error, kAppTarget);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("não foi possível ler o histórico local: ")) << errors[0];
}

// The titles of the notifications of each batch the ingest thread was given.
std::vector<std::vector<std::string>> batches_handed_over(
    core::Receiver<capture::IngestJob>& jobs) {
  std::vector<std::vector<std::string>> batches;
  // Drains every job queued so far without blocking; a job that is not a Batch fails the test, but
  // the loop keeps draining.
  while (auto job = jobs.try_recv()) {
    auto* batch = std::get_if<capture::ingest_job::Batch>(&*job);
    if (batch == nullptr) {
      ADD_FAILURE() << "unexpected ingest job " << job->index();
      continue;
    }
    batches.emplace_back();
    for (const auto& n : batch->notifications) batches.back().push_back(n.title);
  }
  return batches;
}

TEST_F(DesktopAppTest,
       CapturedNotificationsGoToTheIngestThreadInOrderUntilTheCloseAndTheListsReloadWhenStored) {
  auto [capture_tx, capture_rx] = core::make_channel<capture::CapturedNotification>();
  // Keeping the move-only receiver behind a shared_ptr leaves the lambda copyable; the mutable
  // call moves the receiver out, so it serves one call.
  services_.capture = [rx = std::make_shared<core::Receiver<capture::CapturedNotification>>(
                           std::move(capture_rx))]() mutable { return std::move(*rx); };
  with_ingest_worker();
  auto app = create();
  ASSERT_TRUE(app && ingest_worker_);

  // An empty title is passed on too. All three arrive in send order, as one batch, from a single
  // logic step.
  for (const char* title : {"first", "", "third"}) {
    capture_tx.send(capture::CapturedNotification{"app", "App", title, "", 1});
  }
  app->logic(frame_);
  EXPECT_EQ(batches_handed_over(ingest_worker_->jobs),
            (std::vector<std::vector<std::string>>{{"first", "", "third"}}));

  // The thread stores the rows; the lists change only once it says so.
  add_notification(database(), "stored", "10");
  app->logic(frame_);
  EXPECT_TRUE(app->history().notifications.empty());
  ingest_worker_->events.send(capture::ingest_event::Stored{});
  app->logic(frame_);
  ASSERT_EQ(app->history().notifications.size(), 1u);

  // A frame that took nothing hands nothing over and reads nothing.
  add_notification(database(), "later", "20");
  // With nothing captured and no Stored or Forwarded event, this step hands over no batch and does
  // not read the "later" row.
  app->logic(frame_);
  EXPECT_TRUE(batches_handed_over(ingest_worker_->jobs).empty());
  EXPECT_EQ(app->history().notifications.size(), 1u);
  // A forwarding reads them again too.
  ingest_worker_->events.send(capture::ingest_event::Forwarded{});
  app->logic(frame_);
  EXPECT_EQ(app->history().notifications.size(), 2u);

  // What no logic step took before the close still goes to the thread.
  capture_tx.send(capture::CapturedNotification{"app", "App", "at the close", "", 1});
  app->on_exit();
  EXPECT_EQ(batches_handed_over(ingest_worker_->jobs),
            (std::vector<std::vector<std::string>>{{"at the close"}}));
}

// Each logic step asks for the next frame 500 ms ahead, so without input a frame, and the channel
// reads it brings, comes about every half second.
TEST_F(DesktopAppTest, EveryFrameAsksForTheNextOneHalfASecondAhead) {
  auto app = create();
  ASSERT_TRUE(app);
  app->logic(frame_);
  app->logic(frame_);
  EXPECT_EQ(frame_.repaint_requests,
            (std::vector<core::Millis>{core::Millis(500), core::Millis(500)}));
}

// One logic step applies both events in send order. The Failure sets the status line, and the
// Status that follows replaces the mesh snapshot while the line stays.
TEST_F(DesktopAppTest, MeshEventsAreAppliedInArrivalOrder) {
  with_mesh_worker();
  auto app = create();
  ASSERT_TRUE(app && mesh_worker_);

  auto status = std::make_unique<core::mesh_worker::MeshStatus>();
  status->peer.peer_id = "peer-7";
  mesh_worker_->events.send(
      core::mesh_worker::mesh_event::Failure{"não foi possível salvar o pareamento da malha."});
  mesh_worker_->events.send(core::mesh_worker::mesh_event::Status{std::move(status)});
  app->logic(frame_);

  ASSERT_NE(app->mesh_status(), nullptr);
  EXPECT_EQ(app->mesh_status()->peer.peer_id, "peer-7");
  EXPECT_EQ(app->status().tone, Tone::Danger);
  EXPECT_EQ(app->status().text, "não foi possível salvar o pareamento da malha.");
}

// A thread started here reads relay commands and returns at the first Shutdown. kHangBound as the
// join limit means on_exit waits for that read to happen.
TEST_F(DesktopAppTest, RelayMessagesUpdateTheSnapshotAndTheStatusLineAndExitStopsTheWorker) {
  std::atomic<bool> worker_saw_shutdown = false;
  std::optional<core::Sender<relay::RelayUiMessage>> worker_messages;
  services_.relay = [&](const fs::path&) -> core::Result<relay::RelayRuntime> {
    auto [ui, worker] = relay::RelayRuntime::make_channels();
    worker_messages.emplace(worker.messages);
    auto thread = core::start_thread(
        "j4-relay-ui", [commands = std::move(worker.commands), &worker_saw_shutdown]() mutable {
          while (auto message = commands.recv()) {
            const auto* command = std::get_if<relay::RelayCommand>(&*message);
            if (command && std::holds_alternative<relay::relay_command::Shutdown>(*command)) {
              worker_saw_shutdown = true;
              return;
            }
          }
        });
    // A thread that did not start is passed on as the factory's error.
    if (!thread) return std::unexpected(thread.error());
    // The exit waits for the thread to take its Shutdown, however long that takes.
    return relay::RelayRuntime(std::move(ui.commands), std::move(ui.messages), std::move(*thread),
                               j4::testing::kHangBound);
  };
  auto app = create();
  ASSERT_TRUE(app && worker_messages);
  ASSERT_TRUE(app->relay_running());

  // State replaces the snapshot and the ConfigSaved notice sets a success line; one logic step
  // takes both.
  auto state = std::make_unique<relay::RelayUiState>();
  state->bridge.paired = true;
  worker_messages->send(relay::relay_message::State{std::move(state)});
  worker_messages->send(relay::relay_message::Notice{relay::relay_notice::ConfigSaved{}});
  app->logic(frame_);
  ASSERT_NE(app->relay_state(), nullptr);
  EXPECT_TRUE(app->relay_state()->bridge.paired);
  EXPECT_EQ(app->status().tone, Tone::Success);
  EXPECT_EQ(app->status().text, "Configuração da ponte salva.");

  // The thread sets the flag just before it returns, so it reads true here only if on_exit sent
  // Shutdown and waited for the thread.
  app->on_exit();
  EXPECT_TRUE(worker_saw_shutdown);
  EXPECT_FALSE(app->relay_running());
}

// Going by the table, only versions above 0.1.0+preview182 raise the notice. Equal, older or
// unparsable versions are still kept as published_version, but they change neither the status line
// nor the log.
TEST_F(DesktopAppTest, OnlyANewerPublishedVersionRaisesTheNotice) {
  const struct {
    const char* published;
    bool notice;
  } cases[] = {
      {"0.2.0", true},  {"0.1.0+preview183", true}, {"0.1.0+preview182", false},
      {"0.1.0", false}, {"not a version", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.published);
    RecordingLogger logger;
    auto [update_tx, update_rx] = core::make_channel<std::string>();
    // Each case builds its own app over fresh folders, because the fixture's services_ serves a
    // single create.
    testing::UserDirs dirs;
    DesktopServices services;
    services.env = dirs.env().lookup();
    services.update_check = [rx = std::make_shared<core::Receiver<std::string>>(
                                 std::move(update_rx))]() mutable { return std::move(*rx); };
    // This is DesktopApp's own create, which starts no worker; the start_workers call below does
    // that.
    auto app = DesktopApp::create(std::move(services));
    ASSERT_TRUE(app);
    (*app)->start_workers();

    update_tx.send(c.published);
    update_tx.send("9.9.9");  // never arrives in practice; at most one is taken per frame
    (*app)->take_update_result();

    // published_version is the first value sent, so the single take_update_result took one message
    // and left "9.9.9".
    EXPECT_EQ((*app)->published_version(), c.published);
    const auto notices = logger.messages(log::Level::Info, "j4_diagnostics");
    if (c.notice) {
      EXPECT_EQ(notices, std::vector<std::string>{"update_available"});
      EXPECT_EQ((*app)->status().tone, Tone::Info);
      // The notice is the UpdateNotice text followed by the version in parentheses, for example "
      // (0.2.0)".
      EXPECT_EQ((*app)->status().text,
                std::string(ui_text(UiTextKey::UpdateNotice)) + " (" + c.published + ")");
    } else {
      EXPECT_TRUE(notices.empty());
      EXPECT_FALSE((*app)->status().text);
    }
  }
}

}  // namespace
}  // namespace j4::app
