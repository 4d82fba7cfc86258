/*
 * Tests Statement against a fresh in-memory SQLite database for each test. Binds are checked by
 * reading back SQLite's typeof, hex and quote of the stored value. Column readers are checked by
 * stepping literal SELECTs and asking every reader in turn. Other tests cover error texts built
 * from SQLite's message and code, prepare's one-statement rule, Transaction rollback and commit,
 * and the connection's row id and change count. The helpers query_text and must_exec fail the test
 * on an error instead of returning it.
 */
#include "core/store/statement.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/store/connection.hpp"
#include "core/store/store_test_support.hpp"
#include "core/store/transaction.hpp"

namespace j4::core::store {
namespace {

using testing::must_exec;
using testing::query_text;

class StatementTest : public ::testing::Test {
 protected:
  // Each test opens its own in-memory database, so tables created in one test never reach another.
  StatementTest() : db_(Connection::open(":memory:", 0).value()) {}
  Connection db_;
};

TEST_F(StatementTest, BindsStoreTheExpectedStorageClasses) {
  must_exec(db_, "CREATE TABLE t (n INTEGER PRIMARY KEY, v)");
  // ?1 is the row key, so every case lands in its own row; ?2 is the value under test.
  auto insert = db_.prepare("INSERT INTO t (n, v) VALUES (?1, ?2)").value();
  struct Case {
    std::function<Status(Statement&)> bind;
    std::string type;
    std::string value;
  };
  // Text is compared in hex so that bytes such as the NUL in the first case show; the view is
  // given length 8 so it runs past that NUL. Other classes are compared through quote(), which
  // gives 12.0 rather than 12 for a REAL.
  const std::vector<Case> cases{
      {[](Statement& s) { return s.bind_text(2, std::string_view("héllo\0x", 8)); }, "text",
       "68C3A96C6C6F0078"},
      {[](Statement& s) { return s.bind_optional_text(2, std::string("a")); }, "text", "61"},
      {[](Statement& s) { return s.bind_optional_text(2, std::nullopt); }, "null", ""},
      {[](Statement& s) { return s.bind_int64(2, INT64_MIN); }, "integer", "-9223372036854775808"},
      {[](Statement& s) { return s.bind_flag(2, true); }, "integer", "1"},
      {[](Statement& s) { return s.bind_flag(2, false); }, "integer", "0"},
      {[](Statement& s) { return s.bind_double(2, 2.5); }, "real", "2.5"},
      {[](Statement& s) { return s.bind_optional_double(2, 12.0); }, "real", "12.0"},
      {[](Statement& s) { return s.bind_optional_double(2, std::nullopt); }, "null", ""},
      {[](Statement& s) { return s.bind_null(2); }, "null", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // reset() readies the statement for the next run; ?1 and ?2 are then bound again, since
    // bindings survive a reset.
    insert.reset();
    ASSERT_TRUE(insert.bind_int64(1, static_cast<std::int64_t>(i)));
    ASSERT_TRUE(cases[i].bind(insert));
    ASSERT_TRUE(insert.run());
    const std::string where = " FROM t WHERE n = " + std::to_string(i);
    EXPECT_EQ(query_text(db_, "SELECT typeof(v)" + where), cases[i].type) << i;
    const std::string shown = cases[i].type == "text" ? "SELECT hex(v)" : "SELECT quote(v)";
    // For NULL cases only typeof is checked; their empty expected value is never compared.
    if (cases[i].type != "null") {
      EXPECT_EQ(query_text(db_, shown + where), cases[i].value) << i;
    }
  }
}

TEST_F(StatementTest, ColumnReadersTakeOnlyTheirStorageClasses) {
  // Which readers accept each storage class.
  struct Case {
    const char* literal;
    bool text, optional_text, int64, flag, optional_double;
  };
  // Each row says which of the five readers accept the literal. For example, 7 passes int64, flag
  // and optional_double (INTEGER converted) but not text, and the blob x'37' passes none.
  const Case cases[] = {
      {"'7'", true, true, false, false, false},  {"7", false, false, true, true, true},
      {"7.5", false, false, false, false, true}, {"x'37'", false, false, false, false, false},
      {"NULL", false, true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    auto query = db_.prepare(std::string("SELECT ") + c.literal + " AS v").value();
    // Readers fail until step() has made a row current.
    ASSERT_EQ(query.step(), true);
    EXPECT_EQ(query.column_text(0).has_value(), c.text);
    EXPECT_EQ(query.column_optional_text(0).has_value(), c.optional_text);
    EXPECT_EQ(query.column_int64(0).has_value(), c.int64);
    EXPECT_EQ(query.column_flag(0).has_value(), c.flag);
    EXPECT_EQ(query.column_optional_double(0).has_value(), c.optional_double);
  }
}

TEST_F(StatementTest, ColumnReadersGiveTheStoredValues) {
  // char(0) puts a NUL inside column 0, so column_text must return all 4 bytes rather than stop at
  // the NUL.
  auto query = db_.prepare("SELECT 'a\x01' || char(0) || 'b', NULL, -3, 0, 42, 2.25, NULL").value();
  ASSERT_EQ(query.step(), true);
  EXPECT_EQ(query.column_text(0), std::string("a\x01\0b", 4));
  EXPECT_EQ(query.column_optional_text(1).value(), std::nullopt);
  EXPECT_EQ(query.column_int64(2), -3);
  EXPECT_EQ(query.column_flag(3), false);
  EXPECT_EQ(query.column_flag(4), true);  // any value but 0
  // -3 is not 0, so it reads as true as well.
  EXPECT_EQ(query.column_flag(2), true);
  EXPECT_EQ(query.column_optional_double(5).value(), 2.25);
  // INTEGER 42 is converted to 42.0.
  EXPECT_EQ(query.column_optional_double(4).value(), 42.0);
  EXPECT_EQ(query.column_optional_double(6).value(), std::nullopt);
  // A one-row query is done at its second step.
  EXPECT_EQ(query.step(), false);
}

TEST_F(StatementTest, WrongClassErrorNamesTheColumn) {
  auto query = db_.prepare("SELECT 5 AS kind").value();
  ASSERT_EQ(query.step(), true);
  auto text = query.column_text(0);
  ASSERT_FALSE(text);
  // The message gives the index, the AS name, the stored class and the class asked for.
  EXPECT_EQ(text.error().display(), "column 0 (kind) holds INTEGER, not TEXT");
}

TEST_F(StatementTest, ReadingWithoutARowOrOutOfRangeFails) {
  auto query = db_.prepare("SELECT 1").value();
  // Before the first step no row is current, so even index 0 fails.
  EXPECT_FALSE(query.column_int64(0));  // not stepped yet
  ASSERT_EQ(query.step(), true);
  EXPECT_FALSE(query.column_int64(1));
  EXPECT_FALSE(query.column_int64(-1));
  EXPECT_EQ(query.column_int64(0), 1);
  ASSERT_EQ(query.step(), false);
  // Once step() returns false, no row is current again.
  EXPECT_FALSE(query.column_int64(0));  // done
}

TEST_F(StatementTest, ErrorsCarrySqliteMessageAndCode) {
  auto bad = db_.prepare("SELEC 1");
  ASSERT_FALSE(bad);
  // Prepare errors take the same "message (SQLite code n)" form as step and bind errors.
  EXPECT_EQ(bad.error().display(), "near \"SELEC\": syntax error (SQLite code 1)");

  must_exec(db_, "CREATE TABLE u (k INTEGER PRIMARY KEY CHECK (k = 1))");
  auto insert = db_.prepare("INSERT INTO u (k) VALUES (?1)").value();
  ASSERT_TRUE(insert.bind_int64(1, 2));
  auto run = insert.run();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().display(), "CHECK constraint failed: k = 1 (SQLite code 275)");

  insert.reset();
  // The statement has only ?1, so parameter 3 is out of range.
  auto out_of_range = insert.bind_int64(3, 1);
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().display(), "column index out of range (SQLite code 25)");

  // exec reports a batch's error in the same form.
  auto batch = db_.exec("CREATE TABLE u (k)");
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().display(), "table u already exists (SQLite code 1)");
}

TEST_F(StatementTest, PrepareTakesExactlyOneStatement) {
  // A trailing semicolon and whitespace are accepted, but a second statement or no statement at
  // all makes prepare fail.
  EXPECT_TRUE(db_.prepare("SELECT 1;  \n"));
  EXPECT_FALSE(db_.prepare("SELECT 1; SELECT 2"));
  EXPECT_FALSE(db_.prepare("   "));
}

TEST_F(StatementTest, TransactionRollsBackUnlessCommitted) {
  must_exec(db_, "CREATE TABLE t (v INTEGER)");
  {
    // The transaction leaves scope uncommitted, so its destructor rolls the insert back; the count
    // below stays 0.
    auto transaction = Transaction::begin(db_).value();
    must_exec(db_, "INSERT INTO t VALUES (1)");
  }
  // autocommit() being true shows that no transaction was left open.
  EXPECT_TRUE(db_.autocommit());
  EXPECT_EQ(query_text(db_, "SELECT CAST(count(*) AS TEXT) FROM t"), "0");
  {
    auto transaction = Transaction::begin(db_, TransactionMode::Immediate).value();
    must_exec(db_, "INSERT INTO t VALUES (2)");
    ASSERT_TRUE(transaction.commit());
    // A second commit fails because the first one ended the transaction.
    EXPECT_FALSE(transaction.commit());  // already over
  }
  EXPECT_EQ(query_text(db_, "SELECT CAST(count(*) AS TEXT) FROM t"), "1");
}

TEST_F(StatementTest, FailedCommitRollsBack) {
  // A deferred foreign key is checked at commit: the commit fails.
  must_exec(db_,
            "PRAGMA foreign_keys = ON;"
            "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
            "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
  auto transaction = Transaction::begin(db_).value();
  must_exec(db_, "INSERT INTO child VALUES (9)");
  // The deferred foreign key lets the insert of 9 pass and fails only at COMMIT. commit then rolls
  // back, so autocommit is on again and child is empty.
  auto committed = transaction.commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().display(), "FOREIGN KEY constraint failed (SQLite code 787)");
  EXPECT_TRUE(db_.autocommit());
  EXPECT_EQ(query_text(db_, "SELECT CAST(count(*) AS TEXT) FROM child"), "0");
}

TEST_F(StatementTest, InsertReportsRowIdAndChanges) {
  must_exec(db_, "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, v)");
  must_exec(db_, "INSERT INTO t (v) VALUES (1), (2)");
  // Two rows in a fresh table get ids 1 and 2, and the last is reported. changes() then counts the
  // UPDATE's two rows.
  EXPECT_EQ(db_.last_insert_rowid(), 2);
  must_exec(db_, "UPDATE t SET v = 3");
  EXPECT_EQ(db_.changes(), 2);
}

}  // namespace
}  // namespace j4::core::store
