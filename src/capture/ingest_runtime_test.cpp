// The ingest thread: its own store, one queue in order, and a bounded close.

#include "capture/ingest_runtime.hpp"

#include <gtest/gtest.h>

#include "capture/ingest_test_support.hpp"
#include "testing/recording_logger.hpp"

namespace j4::capture {
namespace {

using namespace std::chrono_literals;
using testing::kDevice;

class IngestRuntimeTest : public testing::IngestTest {
 protected:
  IngestRuntimeOptions options() {
    IngestRuntimeOptions o;
    o.database = dir_.path() / "notifications.sqlite3";
    o.stored = core::store::load_ingest_config(store_).value();
    o.make_slot = secrets_.slot_maker();
    return o;
  }

  // The next event, waiting for it (the wait only bounds a hang).
  std::optional<IngestEvent> next_event(IngestRuntime& runtime) {
    return runtime.events().recv_for(30s);
  }
};

using testing::titled;

TEST_F(IngestRuntimeTest, AStoreThatCannotBeOpenedFailsTheStart) {
  auto o = options();
  std::filesystem::create_directories(dir_.path() / "a-directory");
  o.database = dir_.path() / "a-directory";
  EXPECT_FALSE(IngestRuntime::start(o));
}

TEST_F(IngestRuntimeTest, JobsRunInTheOrderTheyWereSentAndEachIsReported) {
  auto runtime = IngestRuntime::start(options());
  ASSERT_TRUE(runtime) << runtime.error().display();
  runtime->submit(ingest_job::Batch{{titled("before")}});
  runtime->submit(ingest_job::SavePairing{
      PairingSave{{orvo_.base_url(), kDevice, "", true, true}, "orvo_token"}});
  runtime->submit(ingest_job::Batch{{titled("after")}});

  auto first = next_event(*runtime);
  auto second = next_event(*runtime);
  auto third = next_event(*runtime);
  ASSERT_TRUE(first && second && third);
  EXPECT_TRUE(std::holds_alternative<ingest_event::BatchDone>(*first));
  EXPECT_TRUE(std::holds_alternative<ingest_event::PairingSaved>(*second));
  EXPECT_TRUE(std::holds_alternative<ingest_event::BatchDone>(*third));
  EXPECT_EQ(statuses(), (std::vector<std::string>{"SKIPPED", "SENT"}));
}

TEST_F(IngestRuntimeTest, ClosingCancelsAStalledCallAndStoresWhatIsQueuedWithoutSendingIt) {
  j4::testing::RecordingLogger logger;
  pair();
  orvo_.hold_requests(60s);
  // The held call is waited for only briefly; its cancellation is recorded
  // as soon as the thread is scheduled, which the close waits for.
  auto o = options();
  o.drain_wait = 10ms;
  o.cancel_wait = 30s;
  auto runtime = IngestRuntime::start(o);
  ASSERT_TRUE(runtime);
  runtime->submit(ingest_job::Batch{{titled("stalled")}});
  // Queued behind it: notifications are stored, the rest is dropped.
  runtime->submit(ingest_job::Test{titled("test")});
  runtime->submit(ingest_job::SavePairing{
      PairingSave{{orvo_.base_url(), "dev-2", "", true, true}, "orvo_other"}});
  runtime->submit(ingest_job::Batch{{titled("queued"), titled("queued too")}});
  runtime->submit(ingest_job::Unpair{});
  ASSERT_TRUE(orvo_.wait_for_requests(1, 30s));

  runtime->shutdown();
  orvo_.release();
  EXPECT_EQ(column("SELECT title || ' ' || forward_status FROM tracked_notifications ORDER BY id"),
            (std::vector<std::string>{"stalled FAILED", "queued FAILED", "queued too FAILED"}));
  const auto detail = column("SELECT detail FROM ingest_logs ORDER BY id");
  ASSERT_EQ(detail.size(), 3u);
  for (const auto& d : detail) EXPECT_TRUE(d.starts_with("cancelled")) << d;
  EXPECT_EQ(orvo_.requests().size(), 1u);
  const auto config = core::store::load_ingest_config(store_).value();
  EXPECT_EQ(config.device_id, kDevice);
  EXPECT_TRUE(config.paired);
  EXPECT_EQ(secrets_.secret("dev-2"), std::nullopt);
  EXPECT_TRUE(logger.messages(log::Level::Warn, "j4_workspace_suite::app")
                  .empty());  // the thread ended within the wait

  // Nothing goes to a closed runtime.
  logger.clear();
  EXPECT_FALSE(runtime->submit(ingest_job::Batch{{titled("late")}}));
  EXPECT_EQ(logger.messages(log::Level::Error, "j4_workspace_suite::app"),
            std::vector<std::string>{"ingest worker is gone; job dropped"});
}

TEST_F(IngestRuntimeTest, ClosingAnIdleRuntimeFinishesWhatWasQueued) {
  pair();
  auto o = options();
  o.drain_wait = 30s;
  o.cancel_wait = 30s;
  auto runtime = IngestRuntime::start(o);
  ASSERT_TRUE(runtime);
  runtime->submit(ingest_job::Batch{{titled("queued")}});
  runtime->shutdown();
  EXPECT_EQ(statuses(), std::vector<std::string>{"SENT"});
}

}  // namespace
}  // namespace j4::capture
