// The two halves of the ingest threads, one job at a time: the intake stores
// at once and hands rows on in order; the forwarding reads the pairing of
// its own moment.

#include "capture/ingest_intake.hpp"

#include <gtest/gtest.h>

#include "capture/ingest_forwarding.hpp"
#include "capture/ingest_test_support.hpp"
#include "testing/recording_logger.hpp"

namespace j4::capture {
namespace {

using testing::kDevice;
using testing::titled;

class IngestIntakeTest : public testing::IngestTest {
 protected:
  // The forwarding pipeline starts without a token slot and has a maker over the same test secrets
  // as the intake. read_token therefore makes a slot for the device id it reads and sees the token
  // that a pairing saved through the intake.
  IngestIntakeTest() {
    forwarding_.token_slot = nullptr;
    forwarding_.token_user.clear();
    forwarding_.make_slot = secrets_.slot_maker();
  }

  // Forwards what the intake handed on, in order; the events.
  std::vector<IngestEvent> forward(const IngestIntake::Handled& handled) {
    std::vector<IngestEvent> events;
    for (const auto& delivery : handled.deliveries) {
      events.push_back(forward_delivery(forwarding_, delivery));
    }
    return events;
  }

  // There is one pipeline for each half, so the test drives storing and forwarding the way the two
  // ingest threads do.
  IngestIntake intake_{make_pipeline(), secrets_.slot_maker()};
  IngestPipeline forwarding_ = make_pipeline();
};

TEST_F(IngestIntakeTest, ABatchIsStoredWaitingAtOnceAndGoesOnPastAFailedNotification) {
  j4::testing::RecordingLogger logger;
  pair();
  // The trigger refuses a single insert with a message that reads like a locked database.
  // RAISE(ABORT) undoes only that statement and the transaction stays open, so store_captured
  // keeps that row's error and goes on with the rest.
  ASSERT_TRUE(db().exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON tracked_notifications WHEN NEW.title = 'broken' "
      "BEGIN SELECT RAISE(ABORT, 'database is locked'); END"));
  const auto handled = intake_.handle(
      ingest_job::Batch{{titled("first"), titled("broken"), titled(" "), titled("fourth")}});
  ASSERT_TRUE(handled.event);
  EXPECT_TRUE(std::holds_alternative<ingest_event::Stored>(*handled.event));
  ASSERT_EQ(handled.deliveries.size(), 2u);
  EXPECT_LT(handled.deliveries[0].row_id, handled.deliveries[1].row_id);
  EXPECT_FALSE(handled.deliveries[0].test);
  EXPECT_EQ(column("SELECT title || ' ' || forward_status FROM tracked_notifications ORDER BY id"),
            (std::vector<std::string>{"first PENDING", "fourth PENDING"}));
  // Storing makes no request; calls reach the endpoint only when the forwarding runs.
  EXPECT_TRUE(orvo_.requests().empty());
  const auto errors = logger.messages(log::Level::Error, "j4_workspace_suite::app");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(
      errors[0].starts_with("pipeline failed on a captured notification: database is locked"))
      << errors[0];

  for (const auto& event : forward(handled)) {
    EXPECT_TRUE(std::holds_alternative<ingest_event::Forwarded>(event));
  }
  EXPECT_EQ(statuses(), (std::vector<std::string>{"SENT", "SENT"}));

  // Nothing stored, nothing to show.
  EXPECT_FALSE(intake_.handle(ingest_job::Batch{{titled("")}}).event);
}

TEST_F(IngestIntakeTest, APairingChangeAppliesToTheNotificationsForwardedAfterIt) {
  // Unpaired: recorded at once, with nothing to forward.
  const auto before = intake_.handle(ingest_job::Batch{{titled("before")}});
  EXPECT_TRUE(before.deliveries.empty());
  ASSERT_TRUE(before.event);
  EXPECT_TRUE(std::holds_alternative<ingest_event::Stored>(*before.event));
  EXPECT_EQ(deliveries(), std::vector<std::string>{"SKIPPED device_not_paired"});
  // The pairing is saved through the intake, which stores the token in the secrets that the
  // forwarding's slot maker also reads.
  PairingSave save{{orvo_.base_url(), kDevice, "", true, true}, "orvo_token"};
  const auto saved = intake_.handle(ingest_job::SavePairing{save});
  ASSERT_TRUE(saved.event && std::holds_alternative<ingest_event::PairingSaved>(*saved.event));
  EXPECT_TRUE(std::get<ingest_event::PairingSaved>(*saved.event).result.token_stored);
  EXPECT_TRUE(saved.deliveries.empty());
  const auto after = intake_.handle(ingest_job::Batch{{titled("after")}});
  forward(after);
  // 'before' stays SKIPPED from when the device was unpaired. 'after' was sent, carrying the saved
  // token in its header.
  EXPECT_EQ(statuses(), (std::vector<std::string>{"SKIPPED", "SENT"}));
  EXPECT_EQ(orvo_.requests().at(0).header("x-j4-ingest-token"), "orvo_token");

  // Stored before the unpairing, forwarded after it: not sent.
  const auto waiting = intake_.handle(ingest_job::Batch{{titled("waiting")}});
  // The unpairing is handled before 'waiting' is forwarded. forward_stored reads the pairing row
  // afresh, so the row is skipped and no second request is made.
  const auto unpaired = intake_.handle(ingest_job::Unpair{});
  ASSERT_TRUE(unpaired.event && std::holds_alternative<ingest_event::Unpaired>(*unpaired.event));
  EXPECT_FALSE(std::get<ingest_event::Unpaired>(*unpaired.event).failure);
  forward(waiting);
  EXPECT_EQ(deliveries().back(), "SKIPPED device_not_paired");
  EXPECT_EQ(orvo_.requests().size(), 1u);
}

TEST_F(IngestIntakeTest, ATestNotificationIsReportedOnceForwardedAndABlankOneAtOnce) {
  pair();
  // When paired, a test notification is stored PENDING and handed on marked as a test, and it gets
  // no event yet. Its TestDone comes from forward_delivery.
  const auto test = intake_.handle(ingest_job::Test{titled("teste")});
  ASSERT_EQ(test.deliveries.size(), 1u);
  EXPECT_TRUE(test.deliveries[0].test);
  EXPECT_EQ(statuses(), std::vector<std::string>{"PENDING"});
  const auto events = forward(test);
  ASSERT_EQ(events.size(), 1u);
  const auto* done = std::get_if<ingest_event::TestDone>(&events[0]);
  ASSERT_NE(done, nullptr);
  ASSERT_TRUE(done->outcome);
  // The endpoint's 2xx reply becomes the recorded detail, here for a 202 status.
  EXPECT_EQ(std::get<ingest_outcome::Stored>(*done->outcome).detail, "HTTP 202");

  // Unpaired, it needs no call: its outcome comes at once.
  ASSERT_TRUE(core::store::save_ingest_config(store_, {}));
  const auto skipped = intake_.handle(ingest_job::Test{titled("sem par")});
  EXPECT_TRUE(skipped.deliveries.empty());
  ASSERT_TRUE(skipped.event);
  const auto* at_once = std::get_if<ingest_event::TestDone>(&*skipped.event);
  ASSERT_NE(at_once, nullptr);
  ASSERT_TRUE(at_once->outcome) << at_once->outcome.error().display();
  const auto& outcome = std::get<ingest_outcome::Stored>(*at_once->outcome);
  EXPECT_EQ(outcome.status, core::store::ForwardStatus::Skipped);
  EXPECT_EQ(outcome.detail, "device_not_paired");
  EXPECT_EQ(outcome.notification.title, "sem par");
  EXPECT_EQ(deliveries().back(), "SKIPPED device_not_paired");

  // A single space counts as blank title and text, so nothing is stored and Empty comes back
  // without any forwarding.
  const auto blank = intake_.handle(ingest_job::Test{titled(" ")});
  EXPECT_TRUE(blank.deliveries.empty());
  ASSERT_TRUE(blank.event);
  const auto* empty = std::get_if<ingest_event::TestDone>(&*blank.event);
  ASSERT_NE(empty, nullptr);
  ASSERT_TRUE(empty->outcome);
  EXPECT_TRUE(std::holds_alternative<ingest_outcome::Empty>(*empty->outcome));
}

}  // namespace
}  // namespace j4::capture
