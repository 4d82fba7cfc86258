// Writes tried again while another connection holds the lock on the real
// file, and only then.

#include "core/store/busy_retry.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/store/sqlite_error.hpp"
#include "core/store/store_test_support.hpp"
#include "core/store/transaction.hpp"
#include "core/util/clock.hpp"

namespace j4::core::store {
namespace {

using testing::must_exec;

class BusyRetryTest : public testing::StoreTest {
 protected:
  BusyRetryTest() : outside_(Connection::open(dir_.path() / "notifications.sqlite3", 0).value()) {}

  // Takes the write lock on the file from the outside connection.
  void lock_from_outside() { must_exec(outside_, "BEGIN IMMEDIATE"); }
  void unlock_from_outside() { must_exec(outside_, "ROLLBACK"); }

  // One row into ingest_logs, on the store's connection.
  Status insert_row() {
    ++tries_;
    auto transaction = Transaction::begin(db(), TransactionMode::Immediate);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    if (auto ran = db().exec("INSERT INTO ingest_logs (source_app, title, at_ms, status, detail) "
                             "VALUES ('app', 't', 1, 'SENT', 'HTTP 202')");
        !ran) {
      return ran;
    }
    return transaction->commit();
  }

  // The error a write meets while the outside connection holds the lock.
  Error locked_out_error() {
    db().set_busy_timeout(0);
    auto begun = Transaction::begin(db(), TransactionMode::Immediate);
    db().set_busy_timeout(kBusyTimeoutMs);
    return begun ? Error::message("it began") : begun.error();
  }

  Connection outside_;
  int tries_ = 0;
};

TEST_F(BusyRetryTest, OnlyTheLocksOfOtherConnectionsAreBusy) {
  lock_from_outside();
  const Error busy = locked_out_error();
  unlock_from_outside();
  must_exec(db(),
            "CREATE TRIGGER refuse BEFORE INSERT ON ingest_logs "
            "BEGIN SELECT RAISE(ABORT, 'database is locked'); END");
  const Status refused = insert_row();
  ASSERT_FALSE(refused);

  const struct {
    const char* name;
    Error error;
    bool busy;
  } cases[] = {
      {"another connection's write lock", busy, true},
      {"the same, under contexts", busy.with_context("storing").with_context("intake"), true},
      {"a busy snapshot", sqlite_error(SQLITE_BUSY_SNAPSHOT, "database is locked"), true},
      {"a locked table", sqlite_error(SQLITE_LOCKED, "database table is locked"), true},
      {"a locked shared cache", sqlite_error(SQLITE_LOCKED_SHAREDCACHE, "locked"), true},
      {"a full disk", sqlite_error(SQLITE_FULL, "database or disk is full"), false},
      {"a read-only file", sqlite_error(SQLITE_READONLY, "attempt to write a readonly database"),
       false},
      {"a corrupt file", sqlite_error(SQLITE_CORRUPT, "database disk image is malformed"), false},
      {"a trigger that says it is locked", refused.error(), false},
      {"a message that is not SQLite's", Error::message("database is locked"), false},
      {"a code", Error::code("busy"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_busy_error(c.error), c.busy) << c.error.display();
  }
  EXPECT_EQ(busy.cause(), "database is locked (SQLite code 5)");
}

TEST_F(BusyRetryTest, ABusyWriteIsTriedAgainUntilTheLockGoes) {
  lock_from_outside();
  RetryDeadline deadline;
  std::vector<std::string> busy_seen;
  auto written = retry_while_busy(
      db(), deadline, [&] { return insert_row(); },
      [&](const Error& error) {
        busy_seen.push_back(error.display());
        unlock_from_outside();
      });
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(tries_, 2);
  EXPECT_EQ(busy_seen, std::vector<std::string>{"database is locked (SQLite code 5)"});
  EXPECT_EQ(testing::query_text(db(), "SELECT CAST(count(*) AS TEXT) FROM ingest_logs"), "1");
}

TEST_F(BusyRetryTest, AFailureThatRetryingCannotMendEndsAtOnce) {
  RetryDeadline deadline;
  bool called = false;
  auto written = retry_while_busy(
      db(), deadline,
      [&]() -> Result<int> {
        ++tries_;
        return std::unexpected(sqlite_error(SQLITE_FULL, "database or disk is full"));
      },
      [&](const Error&) { called = true; });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().display(), "database or disk is full (SQLite code 13)");
  EXPECT_EQ(tries_, 1);
  EXPECT_FALSE(called);
}

// The close sets the deadline while writes wait: they end by it, and a write
// begun after it is tried once without waiting for the lock.
TEST_F(BusyRetryTest, TheDeadlineEndsTheRetriesOfALockThatStays) {
  lock_from_outside();
  RetryDeadline deadline;
  EXPECT_EQ(deadline.left_ms(), std::nullopt);
  const std::int64_t started = monotonic_ms();
  auto written = retry_while_busy(
      db(), deadline, [&] { return insert_row(); },
      [&](const Error&) { deadline.set(monotonic_ms() + 300); });
  ASSERT_FALSE(written);
  EXPECT_TRUE(is_busy_error(written.error()));
  EXPECT_GE(tries_, 2);
  // Well below the usual lock wait of one try.
  EXPECT_LT(monotonic_ms() - started, kBusyTimeoutMs);
  EXPECT_EQ(deadline.left_ms(), 0);

  // A later deadline does not move it.
  deadline.set(monotonic_ms() + 60'000);
  EXPECT_EQ(deadline.left_ms(), 0);
  tries_ = 0;
  const std::int64_t late = monotonic_ms();
  EXPECT_FALSE(retry_while_busy(db(), deadline, [&] { return insert_row(); }));
  EXPECT_EQ(tries_, 1);
  EXPECT_LT(monotonic_ms() - late, kBusyTimeoutMs);

  // Without the lock, the one try succeeds.
  unlock_from_outside();
  EXPECT_TRUE(retry_while_busy(db(), deadline, [&] { return insert_row(); }));
}

}  // namespace
}  // namespace j4::core::store
