#include "capture/local_history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/store_test_support.hpp"
#include "core/util/text.hpp"

namespace j4::capture {
namespace {

using core::store::testing::must_exec;
using LocalHistoryTest = core::store::testing::StoreTest;

void add_notification(core::store::Connection& db, const std::string& title,
                      const std::string& posted_at) {
  must_exec(db,
            "INSERT INTO tracked_notifications (source_app, app_label, title, text, category, "
            "posted_at_ms, extracted_amount, forward_status) VALUES ('app', 'App', '" +
                title + "', '', 'SYSTEM', " + posted_at + ", NULL, 'SENT')");
}

void add_delivery(core::store::Connection& db, const std::string& title, const std::string& at) {
  must_exec(db,
            "INSERT INTO ingest_logs (source_app, title, at_ms, status, detail) VALUES ('app', '" +
                title + "', " + at + ", 'SKIPPED', 'forwarding_disabled')");
}

template <typename Row>
std::vector<std::string> titles(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.title);
  return out;
}

TEST_F(LocalHistoryTest, NewestFirstAndTheNewerRowFirstOnEqualTimes) {
  add_notification(db(), "old", "1000");
  add_notification(db(), "tie-first", "5000");
  add_notification(db(), "newest", "9000");
  add_notification(db(), "tie-second", "5000");
  add_delivery(db(), "old", "-20");
  add_delivery(db(), "tie-first", "7");
  add_delivery(db(), "tie-second", "7");

  auto notifications = read_recent_notifications(store_);
  ASSERT_TRUE(notifications) << notifications.error().display();
  EXPECT_EQ(titles(*notifications),
            (std::vector<std::string>{"newest", "tie-second", "tie-first", "old"}));

  auto deliveries = read_recent_deliveries(store_);
  ASSERT_TRUE(deliveries) << deliveries.error().display();
  EXPECT_EQ(titles(*deliveries), (std::vector<std::string>{"tie-second", "tie-first", "old"}));
  EXPECT_EQ((*deliveries)[0].detail, "forwarding_disabled");
}

TEST_F(LocalHistoryTest, KeepsOnlyTheNewestHundred) {
  for (int i = 0; i < 105; ++i) {
    add_notification(db(), "n" + std::to_string(i), std::to_string(i));
    add_delivery(db(), "d" + std::to_string(i), std::to_string(i));
  }
  auto notifications = read_recent_notifications(store_);
  ASSERT_TRUE(notifications);
  ASSERT_EQ(notifications->size(), 100u);
  EXPECT_EQ(notifications->front().title, "n104");
  EXPECT_EQ(notifications->back().title, "n5");

  auto deliveries = read_recent_deliveries(store_);
  ASSERT_TRUE(deliveries);
  ASSERT_EQ(deliveries->size(), 100u);
  EXPECT_EQ(deliveries->back().title, "d5");
}

TEST_F(LocalHistoryTest, TextsLongerThanTheScreensShowAreReadAsTheirStartAndAnEllipsis) {
  // Rows stored before captured texts were bounded may hold megabytes.
  std::string huge;
  while (huge.size() < (1u << 20)) huge += "é";
  const std::string exact(kHistoryTextChars, 'x');
  must_exec(db(),
            "INSERT INTO tracked_notifications (source_app, app_label, title, text, category, "
            "posted_at_ms, extracted_amount, forward_status) VALUES ('" +
                huge + "', '" + huge + "', '" + exact + "', '" + huge +
                "', 'SYSTEM', 1, NULL, 'SENT')");
  must_exec(db(), "INSERT INTO ingest_logs (source_app, title, at_ms, status, detail) VALUES ('" +
                      huge + "', '" + exact + "', 1, 'FAILED', '" + huge + "')");

  const std::string shortened = std::string(core::first_code_points(huge, kHistoryTextChars)) + "…";
  auto notifications = read_recent_notifications(store_);
  ASSERT_TRUE(notifications) << notifications.error().display();
  ASSERT_EQ(notifications->size(), 1u);
  const auto& row = notifications->front();
  EXPECT_EQ(row.source_app, shortened);
  EXPECT_EQ(row.app_label, shortened);
  EXPECT_EQ(row.title, exact);  // just within: whole
  EXPECT_EQ(row.text, shortened);

  auto deliveries = read_recent_deliveries(store_);
  ASSERT_TRUE(deliveries) << deliveries.error().display();
  ASSERT_EQ(deliveries->size(), 1u);
  EXPECT_EQ(deliveries->front().source_app, shortened);
  EXPECT_EQ(deliveries->front().title, exact);
  EXPECT_EQ(deliveries->front().detail, shortened);
}

TEST_F(LocalHistoryTest, ARowThatDoesNotMapFailsItsOwnReadOnly) {
  add_notification(db(), "fine", "1");
  add_notification(db(), "broken", "'not a time'");
  add_delivery(db(), "fine", "1");

  EXPECT_FALSE(read_recent_notifications(store_));
  auto deliveries = read_recent_deliveries(store_);
  ASSERT_TRUE(deliveries) << deliveries.error().display();
  EXPECT_EQ(deliveries->size(), 1u);
}

}  // namespace
}  // namespace j4::capture
