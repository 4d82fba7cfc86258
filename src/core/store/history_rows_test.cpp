/*
 * Checks both history row readers against rows written into the real tables and against SELECTs of
 * literal values, which can give any column any storage class. read_all steps a query to its end
 * and hands each row to the reader under test, so a fault in preparing, stepping or reading fails
 * the whole read. Cases cover exact reads by position, fallbacks for unrecognised texts, present
 * and absent amounts, and storage classes the readers refuse.
 */
#include "core/store/history_rows.hpp"

#include <gtest/gtest.h>

#include "core/store/store_test_support.hpp"

namespace j4::core::store {
namespace {

using HistoryRowsTest = testing::StoreTest;
using testing::must_exec;

// Columns listed in the order read_tracked_notification_row reads them; ORDER BY id makes the
// vector follow insertion order.
constexpr const char* kNotificationColumns =
    "SELECT id, source_app, app_label, title, text, category, posted_at_ms, extracted_amount, "
    "forward_status FROM tracked_notifications ORDER BY id";
constexpr const char* kLogColumns =
    "SELECT id, source_app, title, at_ms, status, detail FROM ingest_logs ORDER BY id";

// Gives the records in step order, or the first error met while preparing, stepping or reading; an
// empty result set gives an empty vector.
template <typename Record>
Result<std::vector<Record>> read_all(Connection& db, const char* sql,
                                     Result<Record> (*read)(const Statement&)) {
  auto query = db.prepare(sql);
  if (!query) return std::unexpected(query.error());
  std::vector<Record> records;
  for (;;) {
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    // A step that succeeds with false means no row is left.
    if (!*row) return records;
    auto record = read(*query);
    if (!record) return std::unexpected(record.error());
    records.push_back(std::move(*record));
  }
}

// Each argument is pasted into the SQL as written, so texts must come with their quotes and an
// absent amount as NULL.
void insert_notification(Connection& db, const std::string& category, const std::string& amount,
                         const std::string& status) {
  must_exec(db,
            "INSERT INTO tracked_notifications (source_app, app_label, title, text, category, "
            "posted_at_ms, extracted_amount, forward_status) VALUES ('app.bank', 'Banco', "
            "'Compra', 'R$ 10,00', " +
                category + ", 1700000000000, " + amount + ", " + status + ")");
}

TEST_F(HistoryRowsTest, NotificationRowIsReadByPosition) {
  insert_notification(db(), "'PURCHASE'", "10.5", "'SENT'");
  // The first row in the fresh table gets id 1.
  const TrackedNotification expected{
      1,    "app.bank",         "Banco", "Compra", "R$ 10,00", Category::Purchase, 1700000000000,
      10.5, ForwardStatus::Sent};
  EXPECT_EQ(read_all(db(), kNotificationColumns, read_tracked_notification_row).value(),
            std::vector{expected});
}

TEST_F(HistoryRowsTest, UnrecognisedNotificationTextsFallBack) {
  // Matching is exact: lowercase 'purchase' and 'sent' are not recognised, nor is 'QUEUED', so
  // they read as System and Pending, while 'MESSAGE' reads as Message.
  insert_notification(db(), "'purchase'", "NULL", "'QUEUED'");
  insert_notification(db(), "'MESSAGE'", "NULL", "'sent'");
  auto rows = read_all(db(), kNotificationColumns, read_tracked_notification_row);
  ASSERT_TRUE(rows) << rows.error().display();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].category, Category::System);
  EXPECT_EQ((*rows)[0].forward_status, ForwardStatus::Pending);
  EXPECT_EQ((*rows)[1].category, Category::Message);
  EXPECT_EQ((*rows)[1].forward_status, ForwardStatus::Pending);
}

TEST_F(HistoryRowsTest, StoredAmountIsReadOrAbsent) {
  struct Case {
    const char* stored;
    std::optional<double> expected;
  };
  // The integer literal 7 must read back as 7.0, and NULL as no amount.
  const Case cases[] = {{"12.25", 12.25}, {"7", 7.0}, {"NULL", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Emptied each round so that only the row of this case is read.
    must_exec(db(), "DELETE FROM tracked_notifications");
    insert_notification(db(), "'SYSTEM'", c.stored, "'PENDING'");
    auto rows = read_all(db(), kNotificationColumns, read_tracked_notification_row);
    ASSERT_TRUE(rows) << rows.error().display();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].extracted_amount, c.expected);
  }
}

TEST_F(HistoryRowsTest, IntegerAmountInAnUntypedColumnIsConverted) {
  // A REAL column never hands back an INTEGER; an untyped one does.
  auto query = db().prepare("SELECT 1, 'a', 'b', 'c', 'd', 'CALENDAR', 5, 3, 'FAILED'").value();
  ASSERT_EQ(query.step(), true);
  auto row = read_tracked_notification_row(query);
  ASSERT_TRUE(row) << row.error().display();
  // Column 7 is the integer 3 here and still reads as the double 3.0; the category and status
  // texts are recognised exactly.
  EXPECT_EQ(row->extracted_amount, 3.0);
  EXPECT_EQ(row->category, Category::Calendar);
  EXPECT_EQ(row->forward_status, ForwardStatus::Failed);
}

TEST_F(HistoryRowsTest, NotificationColumnOfTheWrongStorageClassFails) {
  // Each row breaks one column: text as integer, integer as text, amount as text.
  const char* rows[] = {
      "SELECT 1, 2, 'b', 'c', 'd', 'SYSTEM', 5, NULL, 'SENT'",
      "SELECT 1, 'a', 'b', 'c', 'd', 'SYSTEM', '5', NULL, 'SENT'",
      "SELECT 1, 'a', 'b', 'c', 'd', 'SYSTEM', 5, '1.5', 'SENT'",
      "SELECT 1.0, 'a', 'b', 'c', 'd', 'SYSTEM', 5, NULL, 'SENT'",
      "SELECT 1, 'a', 'b', 'c', 'd', 3, 5, NULL, 'SENT'",
      "SELECT 1, 'a', 'b', 'c', 'd', 'SYSTEM', 5, NULL, NULL",
  };
  // The last three rows give the id as a real, the category as an integer, and a NULL status, none
  // of which the reader accepts.
  for (const char* sql : rows) {
    auto query = db().prepare(sql).value();
    ASSERT_EQ(query.step(), true);
    EXPECT_FALSE(read_tracked_notification_row(query)) << sql;
  }
}

TEST_F(HistoryRowsTest, LogRowsAreReadWithOptionalDetail) {
  must_exec(db(),
            "INSERT INTO ingest_logs (source_app, title, at_ms, status, detail) VALUES "
            "('app.a', 'T1', 10, 'FAILED', 'http 500'),"
            "('app.b', 'T2', 20, 'QUEUED', NULL)");
  // The NULL detail becomes nullopt, and 'QUEUED' falls back to Pending.
  const std::vector<IngestLogEntry> expected{
      {1, "app.a", "T1", 10, ForwardStatus::Failed, "http 500"},
      {2, "app.b", "T2", 20, ForwardStatus::Pending, std::nullopt},
  };
  EXPECT_EQ(read_all(db(), kLogColumns, read_ingest_log_row).value(), expected);
}

TEST_F(HistoryRowsTest, LogColumnOfTheWrongStorageClassFails) {
  // One column broken per row: the detail as an integer, the status as a blob, and at_ms as a
  // real.
  const char* rows[] = {
      "SELECT 1, 'a', 'b', 10, 'SENT', 5",
      "SELECT 1, 'a', 'b', 10, x'53454e54', NULL",
      "SELECT 1, 'a', 'b', 10.5, 'SENT', NULL",
  };
  for (const char* sql : rows) {
    auto query = db().prepare(sql).value();
    ASSERT_EQ(query.step(), true);
    EXPECT_FALSE(read_ingest_log_row(query)) << sql;
  }
}

}  // namespace
}  // namespace j4::core::store
