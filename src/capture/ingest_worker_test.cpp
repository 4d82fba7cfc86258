#include "capture/ingest_worker.hpp"

#include <gtest/gtest.h>

#include "capture/ingest_test_support.hpp"
#include "testing/recording_logger.hpp"

namespace j4::capture {
namespace {

using testing::kDevice;

class IngestWorkerTest : public testing::IngestTest {
 protected:
  IngestWorker worker_{make_pipeline(), secrets_.slot_maker()};
};

using testing::titled;

TEST_F(IngestWorkerTest, ABatchGoesOnPastAFailedNotificationAndLogsIt) {
  j4::testing::RecordingLogger logger;
  ASSERT_TRUE(db().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON tracked_notifications WHEN NEW.title = 'broken' "
      "BEGIN SELECT RAISE(ABORT, 'database is locked'); END"));
  const auto event =
      worker_.handle(ingest_job::Batch{{titled("first"), titled("broken"), titled("third")}});
  EXPECT_TRUE(std::holds_alternative<ingest_event::BatchDone>(event));
  EXPECT_EQ(column("SELECT title FROM tracked_notifications ORDER BY id"),
            (std::vector<std::string>{"first", "third"}));
  const auto errors = logger.messages(log::Level::Error, "j4_workspace_suite::app");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(
      errors[0].starts_with("pipeline failed on a captured notification: database is locked"))
      << errors[0];
}

TEST_F(IngestWorkerTest, APairingChangeAppliesToTheNotificationsAfterIt) {
  worker_.handle(ingest_job::Batch{{titled("before")}});
  PairingSave save{{orvo_.base_url(), kDevice, "", true, true}, "orvo_token"};
  const auto saved = worker_.handle(ingest_job::SavePairing{save});
  ASSERT_TRUE(std::holds_alternative<ingest_event::PairingSaved>(saved));
  EXPECT_TRUE(std::get<ingest_event::PairingSaved>(saved).result.token_stored);
  worker_.handle(ingest_job::Batch{{titled("after")}});
  EXPECT_EQ(statuses(), (std::vector<std::string>{"SKIPPED", "SENT"}));

  const auto unpaired = worker_.handle(ingest_job::Unpair{});
  ASSERT_TRUE(std::holds_alternative<ingest_event::Unpaired>(unpaired));
  EXPECT_FALSE(std::get<ingest_event::Unpaired>(unpaired).failure);
  const auto test = worker_.handle(ingest_job::Test{titled("teste")});
  ASSERT_TRUE(std::holds_alternative<ingest_event::TestDone>(test));
  const auto& outcome = std::get<ingest_event::TestDone>(test).outcome;
  ASSERT_TRUE(outcome);
  EXPECT_EQ(std::get<ingest_outcome::Stored>(*outcome).detail, "device_not_paired");
  EXPECT_EQ(orvo_.requests().size(), 1u);
}

}  // namespace
}  // namespace j4::capture
