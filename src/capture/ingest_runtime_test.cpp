// The ingest threads: their own stores, notifications stored as they are
// taken, forwarding in that order, and a close that records every one.

#include "capture/ingest_runtime.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "capture/ingest_rows.hpp"
#include "capture/ingest_test_support.hpp"
#include "testing/hang_bound.hpp"
#include "testing/recording_logger.hpp"

namespace j4::capture {
namespace {

using namespace std::chrono_literals;
using testing::kDevice;
using testing::titled;

class IngestRuntimeTest : public testing::IngestTest {
 protected:
  IngestRuntimeOptions options() {
    IngestRuntimeOptions o;
    o.database = dir_.path() / "notifications.sqlite3";
    o.stored = core::store::load_ingest_config(store_).value();
    o.make_slot = secrets_.slot_maker();
    return o;
  }

  // Takes events until `count` of type E have come; false when they do not
  // (the wait only bounds a hang).
  template <typename E>
  bool events_of(IngestRuntime& runtime, int count) {
    while (count > 0) {
      auto event = runtime.events().recv_for(j4::testing::kHangBound);
      if (!event) return false;
      if (std::holds_alternative<E>(*event)) --count;
    }
    return true;
  }

  // Waits until a message of `level` holding `text` is logged under the app's
  // target, or any error is (the wait only bounds a hang); whether it was.
  static bool wait_for_log(const j4::testing::RecordingLogger& logger, log::Level level,
                           std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + j4::testing::kHangBound;
    while (!logger.contains(level, "j4_workspace_suite::app", text) &&
           logger.messages(log::Level::Error, "j4_workspace_suite::app").empty() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    return logger.contains(level, "j4_workspace_suite::app", text);
  }

  // Takes events until the threads have ended (their senders went); false
  // when they do not (the wait only bounds a hang).
  static bool threads_ended(IngestRuntime& runtime) {
    const auto deadline = std::chrono::steady_clock::now() + j4::testing::kHangBound;
    while (!runtime.events().is_closed()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      runtime.events().recv_for(10ms);
    }
    return true;
  }

  // A connection of another program's kind to the same file: it takes the
  // write lock as an outside writer would, and gives it back.
  core::store::Connection outside() {
    return core::store::Connection::open(dir_.path() / "notifications.sqlite3", 0).value();
  }

  // Batches of `size` notifications titled "<prefix> <n>", n from 0.
  static std::vector<ingest_job::Batch> batches(const std::string& prefix, int count, int size) {
    std::vector<ingest_job::Batch> out;
    for (int b = 0; b < count; ++b) {
      ingest_job::Batch batch;
      for (int i = 0; i < size; ++i) {
        batch.notifications.push_back(
            {"org.app", "App", prefix + " " + std::to_string(b * size + i), "", 1});
      }
      out.push_back(std::move(batch));
    }
    return out;
  }
};

TEST_F(IngestRuntimeTest, AStoreThatCannotBeOpenedFailsTheStart) {
  auto o = options();
  std::filesystem::create_directories(dir_.path() / "a-directory");
  o.database = dir_.path() / "a-directory";
  EXPECT_FALSE(IngestRuntime::start(o));
}

TEST_F(IngestRuntimeTest, NotificationsAreStoredAtOnceWhileORVOHoldsTheCallInFlight) {
  pair();
  orvo_.hold_requests(60s);
  auto runtime = IngestRuntime::start(options());
  ASSERT_TRUE(runtime) << runtime.error().display();
  runtime->submit(ingest_job::Batch{{titled("first")}});
  ASSERT_TRUE(orvo_.wait_for_requests(1, j4::testing::kHangBound));
  runtime->submit(ingest_job::Batch{{titled("second"), titled("third")}});
  runtime->submit(ingest_job::SavePairing{
      PairingSave{{orvo_.base_url(), "dev-2", "", true, true}, "orvo_other"}});

  // Both batches are stored and the pairing saved while the first call waits.
  ASSERT_TRUE(events_of<ingest_event::Stored>(*runtime, 1));
  ASSERT_TRUE(events_of<ingest_event::PairingSaved>(*runtime, 1));
  EXPECT_EQ(column("SELECT title || ' ' || forward_status FROM tracked_notifications ORDER BY id"),
            (std::vector<std::string>{"first PENDING", "second PENDING", "third PENDING"}));
  EXPECT_EQ(orvo_.answered(), 0u);

  // Then they go in the order stored, the later ones with the new pairing.
  orvo_.release();
  ASSERT_TRUE(events_of<ingest_event::Forwarded>(*runtime, 3));
  EXPECT_EQ(statuses(), (std::vector<std::string>{"SENT", "SENT", "SENT"}));
  const auto requests = orvo_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].target, "/public/v1/notifications/ingest/dev-2");
  EXPECT_EQ(orvo_.bodies().at(2)["notifications"][0]["title"], "third");
}

TEST_F(IngestRuntimeTest, ClosingWhileORVOStallsRecordsEveryNotificationFailedAsCancelled) {
  j4::testing::RecordingLogger logger;
  pair();
  orvo_.hold_requests(60s);
  auto o = options();
  o.drain_wait = 10ms;
  // Only a bound on a hang: what is queued is stored, however slow the machine.
  o.cancel_wait = j4::testing::kHangBound;
  auto runtime = IngestRuntime::start(o);
  ASSERT_TRUE(runtime);
  runtime->submit(ingest_job::Batch{{titled("stalled")}});
  ASSERT_TRUE(orvo_.wait_for_requests(1, j4::testing::kHangBound));
  // A backlog behind it.
  for (auto& batch : batches("queued", 20, 20)) runtime->submit(std::move(batch));

  runtime->shutdown();
  orvo_.release();
  EXPECT_EQ(count("tracked_notifications"), "401");
  EXPECT_EQ(column("SELECT DISTINCT forward_status FROM tracked_notifications"),
            std::vector<std::string>{"FAILED"});
  // One deliveries row each, in the order stored, each saying it once.
  EXPECT_EQ(column("SELECT CAST(count(*) AS TEXT) FROM tracked_notifications n JOIN ingest_logs l "
                   "ON l.id = n.id AND l.title = n.title"),
            std::vector<std::string>{"401"});
  EXPECT_EQ(column("SELECT DISTINCT detail FROM ingest_logs"),
            std::vector<std::string>{"cancelled"});
  EXPECT_EQ(orvo_.requests().size(), 1u);
  EXPECT_TRUE(logger.messages(log::Level::Warn, "j4_workspace_suite::app").empty())
      << "the threads ended within the wait";

  // Nothing goes to a closed runtime.
  logger.clear();
  EXPECT_FALSE(runtime->submit(ingest_job::Batch{{titled("late")}}));
  EXPECT_EQ(logger.messages(log::Level::Error, "j4_workspace_suite::app"),
            std::vector<std::string>{"ingest worker is gone; job dropped"});
}

TEST_F(IngestRuntimeTest, ClosingAnIdleRuntimeFinishesWhatWasQueued) {
  pair();
  auto o = options();
  o.drain_wait = j4::testing::kHangBound;
  auto runtime = IngestRuntime::start(o);
  ASSERT_TRUE(runtime);
  runtime->submit(ingest_job::Batch{{titled("queued")}});
  runtime->shutdown();
  EXPECT_EQ(statuses(), std::vector<std::string>{"SENT"});
}

TEST_F(IngestRuntimeTest, WhatAKilledRunLeftWaitingIsRecordedFailedAsInterruptedAtStart) {
  j4::testing::RecordingLogger logger;
  for (const char* title : {"left 1", "left 2"}) {
    ASSERT_TRUE(insert_pending_notification(store_, titled(title), core::store::Category::System,
                                            std::nullopt));
  }
  pair();
  ASSERT_TRUE(run_ingest_pipeline(pipeline_, titled("sent")));
  auto runtime = IngestRuntime::start(options());
  ASSERT_TRUE(runtime);
  EXPECT_EQ(column("SELECT title || ' ' || forward_status FROM tracked_notifications ORDER BY id"),
            (std::vector<std::string>{"left 1 FAILED", "left 2 FAILED", "sent SENT"}));
  EXPECT_EQ(deliveries(), (std::vector<std::string>{"SENT HTTP 202", "FAILED interrupted",
                                                    "FAILED interrupted"}));
  EXPECT_EQ(logger.messages(log::Level::Warn, "j4_workspace_suite::app"),
            std::vector<std::string>{
                "2 notifications a previous run left waiting were recorded as failed"});
  EXPECT_EQ(orvo_.requests().size(), 1u);  // nothing is retried
}

// An outside writer holds the lock longer than SQLite waits for it: what was
// captured meanwhile waits with the intake and is stored once the lock goes.
TEST_F(IngestRuntimeTest, CapturedNotificationsWaitForABusyStoreAndAreStoredOnceItLetsGo) {
  j4::testing::RecordingLogger logger;
  pair();
  auto runtime = IngestRuntime::start(options());
  ASSERT_TRUE(runtime);
  auto writer = outside();
  using core::store::testing::must_exec;
  must_exec(writer, "BEGIN IMMEDIATE");
  runtime->submit(ingest_job::Batch{{titled("um"), titled("dois")}});
  // Kept, not given up (an error would say it was).
  ASSERT_TRUE(wait_for_log(logger, log::Level::Warn,
                           "the database is busy; 2 captured notifications wait to be stored: "
                           "database is locked (SQLite code 5)"));
  runtime->submit(ingest_job::Batch{{titled("três")}});
  // Longer than one wait of SQLite's for the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(core::store::kBusyTimeoutMs + 500));
  must_exec(writer, "ROLLBACK");

  ASSERT_TRUE(events_of<ingest_event::Forwarded>(*runtime, 3));
  EXPECT_EQ(column("SELECT title || ' ' || forward_status FROM tracked_notifications ORDER BY id"),
            (std::vector<std::string>{"um SENT", "dois SENT", "três SENT"}));
  EXPECT_EQ(orvo_.requests().size(), 3u);
  EXPECT_EQ(logger.messages(log::Level::Error, "j4_workspace_suite::app"),
            std::vector<std::string>{});
}

TEST_F(IngestRuntimeTest, ABatchTheStoreRefusesOtherwiseThanBusyIsGivenUpAndTheLogSaysWhy) {
  j4::testing::RecordingLogger logger;
  auto runtime = IngestRuntime::start(options());
  ASSERT_TRUE(runtime);
  ASSERT_TRUE(db().exec("DROP TABLE ingest_config"));
  runtime->submit(ingest_job::Batch{{titled("um"), titled("dois")}});
  EXPECT_TRUE(wait_for_log(logger, log::Level::Error,
                           "2 captured notifications were given up, not stored; the database "
                           "refused them: no such table: ingest_config (SQLite code 1)"));
  EXPECT_TRUE(logger.messages(log::Level::Warn, "j4_workspace_suite::app").empty())
      << "retrying cannot mend it: it was not tried again";
  EXPECT_EQ(count("tracked_notifications"), "0");
}

// The close keeps its bound while an outside writer holds the lock across it:
// the batch still waiting is given up then, and the log says so.
TEST_F(IngestRuntimeTest, ALockHeldAcrossTheCloseEndsItWithinItsBoundAndTheLogCountsWhatWasLost) {
  j4::testing::RecordingLogger logger;
  pair();
  auto runtime = IngestRuntime::start(options());  // the product's waits
  ASSERT_TRUE(runtime);
  auto writer = outside();
  core::store::testing::must_exec(writer, "BEGIN IMMEDIATE");
  runtime->submit(ingest_job::Batch{{titled("durante")}});
  ASSERT_TRUE(wait_for_log(logger, log::Level::Warn, "1 captured notifications wait to be stored"));

  const auto started = std::chrono::steady_clock::now();
  runtime->shutdown();
  const auto took = std::chrono::steady_clock::now() - started;
  // The bound, with a margin for a busy machine.
  EXPECT_LT(took, kIngestDrainWait + kIngestCancelWait + 3s);
  EXPECT_EQ(runtime->close_time_left(), 0ms);
  ASSERT_TRUE(threads_ended(*runtime));
  EXPECT_TRUE(
      logger.contains(log::Level::Error, "j4_workspace_suite::app",
                      "1 captured notifications were given up, not stored; the database stayed "
                      "busy until the close's bound: database is locked (SQLite code 5)"));
  core::store::testing::must_exec(writer, "ROLLBACK");
  EXPECT_EQ(count("tracked_notifications"), "0");
}

// ORVO accepted it while an outside writer held the lock: the outcome waits
// to be recorded, also through the close, and is recorded once the lock goes,
// neither lost nor sent again.
TEST_F(IngestRuntimeTest, AnOutcomeKnownWhileTheStoreIsBusyIsRecordedOnceItLetsGoEvenAtClose) {
  j4::testing::RecordingLogger logger;
  pair();
  orvo_.hold_requests(60s);
  auto o = options();
  o.cancel_wait = j4::testing::kHangBound;  // the lock goes within the close's bound
  auto runtime = IngestRuntime::start(o);
  ASSERT_TRUE(runtime);
  runtime->submit(ingest_job::Batch{{titled("aceita")}});
  ASSERT_TRUE(orvo_.wait_for_requests(1, j4::testing::kHangBound));
  auto writer = outside();
  core::store::testing::must_exec(writer, "BEGIN IMMEDIATE");
  orvo_.release();
  ASSERT_TRUE(wait_for_log(logger, log::Level::Warn,
                           "the database is busy; a delivery's outcome waits to be recorded: "
                           "database is locked (SQLite code 5)"));

  // Let go only after longer than one of SQLite's waits, while the window closes.
  std::thread letting_go([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(core::store::kBusyTimeoutMs + 500));
    core::store::testing::must_exec(writer, "ROLLBACK");
  });
  runtime->shutdown();
  letting_go.join();
  EXPECT_EQ(statuses(), std::vector<std::string>{"SENT"});
  EXPECT_EQ(deliveries(), std::vector<std::string>{"SENT HTTP 202"});
  EXPECT_EQ(orvo_.requests().size(), 1u);
  EXPECT_EQ(logger.messages(log::Level::Error, "j4_workspace_suite::app"),
            std::vector<std::string>{});
}

// Only a row that would need a call ends "cancelled": what the pairing asks
// no call for is recorded skipped, at once or at close.
TEST_F(IngestRuntimeTest, AtCloseOnlyRowsThatWouldNeedACallAreCancelled) {
  pair();
  orvo_.hold_requests(60s);
  auto o = options();
  o.drain_wait = 10ms;
  o.cancel_wait = j4::testing::kHangBound;  // only a bound on a hang
  auto runtime = IngestRuntime::start(o);
  ASSERT_TRUE(runtime);
  runtime->submit(ingest_job::Batch{{titled("no ar")}});
  ASSERT_TRUE(orvo_.wait_for_requests(1, j4::testing::kHangBound));
  // Stored while paired, behind the call in flight; then unpaired, so that
  // their forwarding would send nothing; then stored unpaired.
  for (auto& batch : batches("fila", 3, 10)) runtime->submit(std::move(batch));
  runtime->submit(ingest_job::Unpair{});
  ASSERT_TRUE(events_of<ingest_event::Unpaired>(*runtime, 1));
  runtime->submit(ingest_job::Batch{{titled("sem par")}});
  ASSERT_TRUE(events_of<ingest_event::Stored>(*runtime, 1));
  EXPECT_EQ(deliveries(), std::vector<std::string>{"SKIPPED device_not_paired"});

  runtime->shutdown();
  orvo_.release();
  EXPECT_EQ(column("SELECT status || ' ' || detail || ' ' || count(*) FROM ingest_logs "
                   "GROUP BY status, detail ORDER BY min(id)"),
            (std::vector<std::string>{"SKIPPED device_not_paired 31", "FAILED cancelled 1"}));
  EXPECT_EQ(column("SELECT forward_status || ' ' || count(*) FROM tracked_notifications "
                   "GROUP BY forward_status ORDER BY forward_status"),
            (std::vector<std::string>{"FAILED 1", "SKIPPED 31"}));
  EXPECT_EQ(orvo_.requests().size(), 1u);
}

}  // namespace
}  // namespace j4::capture
