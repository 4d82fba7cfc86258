#include "core/store/connection.hpp"

#include <sqlite3.h>

#include <utility>

#include "core/store/sqlite_error.hpp"

namespace j4::core::store {

Result<Connection> Connection::open(const std::filesystem::path& path, int busy_timeout_ms) {
  sqlite3* db = nullptr;
  // NOFOLLOW: a link in place of the file, or of a folder on its path, is
  // refused.
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // A handle comes back even on most failures; the Connection closes it.
  Connection connection(db);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db));
  // SQLite falls back to reading only when the file cannot be opened for
  // writing, and says so only at the first write, far from the cause.
  if (sqlite3_db_readonly(db, "main") == 1) {
    return std::unexpected(sqlite_error(SQLITE_READONLY, "the database file is read-only"));
  }
  sqlite3_extended_result_codes(db, 1);
  if (sqlite3_busy_timeout(db, busy_timeout_ms) != SQLITE_OK) {
    return std::unexpected(sqlite_error(db));
  }
  return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// close_v2 defers the close while a Statement of this connection is still alive.
Connection::~Connection() { sqlite3_close_v2(db_); }

Status Connection::exec(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  Error error =
      message != nullptr ? sqlite_error(sqlite3_extended_errcode(db_), message) : sqlite_error(db_);
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_));
  // Text holding no statement (blank or only a comment) compiles to nothing.
  if (stmt == nullptr) return std::unexpected(Error::message("no SQL statement to prepare"));
  Statement statement(db_, stmt);
  // A second statement in the text would otherwise be ignored without a word.
  const std::string_view rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
  if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    return std::unexpected(Error::message("more than one SQL statement to prepare"));
  }
  return statement;
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::last_error_is_busy() const {
  return (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_BUSY;
}

bool Connection::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

// It fails only for a closed connection, which no Connection holds.
void Connection::set_busy_timeout(int busy_timeout_ms) {
  (void)sqlite3_busy_timeout(db_, busy_timeout_ms);
}

}  // namespace j4::core::store
