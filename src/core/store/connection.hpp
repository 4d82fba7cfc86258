#pragma once
// One SQLite connection, closed when dropped. A connection is used by one
// thread at a time (it is opened without SQLite's own mutex).

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/store/statement.hpp"
#include "core/util/error.hpp"

struct sqlite3;

namespace j4::core::store {

class Connection {
 public:
  // Opens the file read-write, creating it when missing, in multi-thread mode;
  // a path through a symbolic link (at the file or at a folder above it) is
  // refused.
  // A busy database is retried for up to `busy_timeout_ms` before an operation
  // fails. Fails with SQLite's error, and with "the database file is read-only
  // (SQLite code 8)" when the file could be opened for reading only.
  static Result<Connection> open(const std::filesystem::path& path, int busy_timeout_ms);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a batch of statements separated by semicolons, discarding any rows.
  // Never pass text from outside here: it is not parameterised.
  Status exec(std::string_view sql);

  // Compiles one statement. Fails with SQLite's error (syntax, unknown table...),
  // and when the text holds more than one statement.
  Result<Statement> prepare(std::string_view sql);

  // The row id of the most recent successful INSERT on this connection.
  std::int64_t last_insert_rowid() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // True when the most recent failed call on this connection failed because
  // another connection held a lock (SQLITE_BUSY and its extended codes).
  bool last_error_is_busy() const;
  // True while no transaction is open.
  bool autocommit() const;
  // From now on a busy database is retried for up to `busy_timeout_ms` (none
  // at all for zero) before an operation fails.
  void set_busy_timeout(int busy_timeout_ms);

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

}  // namespace j4::core::store
