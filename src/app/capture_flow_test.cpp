// Notifications through the whole desktop: the frame loop hands them to the
// ingest thread and never waits for ORVO; and on a private bus with a real
// notification daemon, notify-send reaches the screens and ORVO.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/capture_app_test_support.hpp"
#include "capture/capture_backend.hpp"
#include "capture/notification_listener_dbus.hpp"
#include "core/store/store_test_support.hpp"
#include "testing/child_process.hpp"
#include "testing/dunst_server.hpp"
#include "testing/private_bus.hpp"
#include "testing/recording_logger.hpp"

namespace j4::app {
namespace {

using namespace std::chrono_literals;
using core::store::ForwardStatus;
using ui::ItemKind;
using CaptureFlowTest = testing::CaptureAppFixture;

TEST_F(CaptureFlowTest, TheFrameLoopGoesOnWhileORVOHoldsEveryRequest) {
  paired_with_orvo();
  orvo_.hold_requests(10s);
  auto capture_tx = fake_capture();
  open();

  for (const char* title : {"um", "dois", "três"}) {
    capture_tx.send(capture::CapturedNotification{"org.app", "App", title, "", 1});
    app_->logic(frame_);
    ui_->frame();
    // Each step returned while ORVO still held the first request unanswered.
    EXPECT_EQ(orvo_.answered(), 0u) << title;
  }
  ASSERT_TRUE(orvo_.wait_for_requests(1, 30s));
  // The list shows all three while the first call still waits.
  show(Screen::Notifications);
  ASSERT_TRUE(frames_until([&] { return app_->history().notifications.size() == 3; }));
  EXPECT_EQ(orvo_.answered(), 0u);
  EXPECT_TRUE(ui_->shows_text("três"));

  orvo_.release();
  // The two lists are read one after the other, so a reading between them may
  // see a delivery whose row it read as still pending: wait for both.
  const auto all_sent = [&] {
    const auto& history = app_->history();
    return history.deliveries.size() == 3 && history.notifications.size() == 3 &&
           std::all_of(history.notifications.begin(), history.notifications.end(),
                       [](const auto& r) { return r.forward_status == ForwardStatus::Sent; });
  };
  ASSERT_TRUE(frames_until(all_sent));
  EXPECT_EQ(orvo_.requests().size(), 3u);
}

TEST_F(CaptureFlowTest, ClosingTheWindowWhileORVOStallsRecordsEveryCaptureFailedInTheFileAlone) {
  paired_with_orvo();
  orvo_.hold_requests(60s);
  auto capture_tx = fake_capture();
  open();
  capture_tx.send(capture::CapturedNotification{"org.app", "App", "na saída", "", 1});
  app_->logic(frame_);
  ASSERT_TRUE(orvo_.wait_for_requests(1, 30s));
  // Queued behind it, and captured after the last logic step.
  for (int i = 0; i < 300; ++i) {
    capture_tx.send(
        capture::CapturedNotification{"org.app", "App", "fila " + std::to_string(i), "", 1});
    if (i == 150) app_->logic(frame_);
  }

  app_->on_exit();  // returns once every row is recorded
  orvo_.release();
  // Read from a copy of the database file alone, without its log.
  const auto copy = dirs_.root.path() / "copy.sqlite3";
  std::filesystem::copy_file(database(), copy);
  auto store = core::store::open_local_store(copy);
  ASSERT_TRUE(store);
  using core::store::testing::query_text;
  EXPECT_EQ(query_text(store->connection(),
                       "SELECT group_concat(forward_status || ' ' || n, ',') FROM (SELECT "
                       "forward_status, count(*) AS n FROM tracked_notifications GROUP BY 1)"),
            "FAILED 301");
  EXPECT_EQ(query_text(store->connection(),
                       "SELECT group_concat(detail || ' ' || n, ',') FROM (SELECT detail, "
                       "count(*) AS n FROM ingest_logs GROUP BY 1)"),
            "cancelled 301");
  EXPECT_EQ(orvo_.requests().size(), 1u);
}

// An outside writer holds the database across the close: the close keeps its
// one bound, gives up what it could not store (the log says how much), and
// says that the database's log was not written back into the file.
TEST_F(CaptureFlowTest, ALockHeldAcrossTheCloseKeepsTheCloseWithinItsBoundAndTheLogSaysWhy) {
  j4::testing::RecordingLogger logger;
  capture::IngestRuntimeOptions ingest;  // the product's waits
  ingest.make_slot = secrets_.slot_maker();
  use_ingest_thread(services_, std::move(ingest));
  paired_with_orvo();
  auto capture_tx = fake_capture();
  open();
  auto writer = core::store::Connection::open(database(), 0).value();
  core::store::testing::must_exec(writer, "BEGIN IMMEDIATE");
  capture_tx.send(capture::CapturedNotification{"org.app", "App", "durante", "", 1});
  const auto logged = [&](log::Level level, std::string_view text) {
    return logger.contains(level, kAppLogTarget, text);
  };
  ASSERT_TRUE(frames_until(
      [&] { return logged(log::Level::Warn, "1 captured notifications wait to be stored"); }));

  const auto started = std::chrono::steady_clock::now();
  app_->on_exit();
  const auto took = std::chrono::steady_clock::now() - started;
  // The bound, with a margin for a busy machine.
  EXPECT_LT(took, capture::kIngestDrainWait + capture::kIngestCancelWait + 3s);
  EXPECT_TRUE(logged(log::Level::Warn, "the database log was not written back at close: "));
  // The ingest threads' last words: once they are logged, the threads log
  // nothing more.
  ASSERT_TRUE(frames_until([&] {
    return logged(log::Level::Error,
                  "1 captured notifications were given up, not stored; the database stayed "
                  "busy until the close's bound") &&
           logged(log::Level::Error, "the notifications still waiting at close stay so");
  }));
  core::store::testing::must_exec(writer, "ROLLBACK");
}

TEST_F(CaptureFlowTest, ANotifySendNotificationIsCapturedClassifiedForwardedOnceAndListedSent) {
  std::string why;
  auto bus = j4::testing::PrivateBus::start(why);
  ASSERT_TRUE(bus) << why;
  auto dunst = j4::testing::DunstServer::start(*bus, why);
  ASSERT_TRUE(dunst) << why;
  use_capture_backend(services_,
                      std::make_shared<capture::ListenerCaptureBackend>(
                          std::make_unique<capture::DbusNotificationListener>(bus->address())));
  paired_with_orvo();
  open();
  EXPECT_EQ(app_->capture_status(), capture::CaptureStatus::active());
  show(Screen::Notifications);

  // The monitor is up once the capture thread has asked for access; a
  // notification raised before that would not be seen, so keep raising
  // distinct ones until the first is captured, then check it went once.
  int raised = 0;
  auto raise = [&] {
    ++raised;
    auto run = j4::testing::run_to_end(
        {"notify-send", "--app-name=Banco Inter", "Compra aprovada " + std::to_string(raised),
         "R$ 42,90 no crédito"},
        j4::testing::bus_client_environment(*bus), bus->dir().path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (app_->history().notifications.empty() && std::chrono::steady_clock::now() < deadline) {
    raise();
    frames_until([&] { return !app_->history().notifications.empty(); }, 3s);
  }
  ASSERT_FALSE(app_->history().notifications.empty()) << "nothing was captured";
  const auto first = app_->history().notifications.back();
  EXPECT_EQ(first.app_label, "Banco Inter");
  EXPECT_EQ(first.source_app, "Banco Inter");
  EXPECT_EQ(first.text, "R$ 42,90 no crédito");
  EXPECT_TRUE(ui_->shows_text(first.title));
  EXPECT_TRUE(ui_->shows_text("compra"));

  const auto all_sent = [&] {
    const auto& rows = app_->history().notifications;
    return std::all_of(rows.begin(), rows.end(),
                       [](const auto& r) { return r.forward_status == ForwardStatus::Sent; });
  };
  ASSERT_TRUE(frames_until(all_sent));
  show(Screen::Deliveries);
  EXPECT_NE(ui_->find("enviado", ItemKind::Chip), nullptr);
  EXPECT_TRUE(ui_->shows_text("Banco Inter"));

  // Several passes later, each notification still went to ORVO exactly once.
  // One raised before the first was seen may be captured late, on a busy
  // machine even during these passes: it is counted once it is listed sent.
  frames_until([] { return false; }, 5s);
  ASSERT_TRUE(frames_until(all_sent));
  const auto listed = app_->history().notifications.size();
  const auto requests = orvo_.requests();
  EXPECT_EQ(requests.size(), listed);
  std::set<std::string> titles;
  for (const auto& body : orvo_.bodies()) {
    titles.insert(body["notifications"][0]["title"].get<std::string>());
    EXPECT_EQ(body["notifications"][0]["category"], "PURCHASE");
  }
  EXPECT_EQ(titles.size(), requests.size());
  EXPECT_TRUE(titles.contains(first.title));
}

}  // namespace
}  // namespace j4::app
