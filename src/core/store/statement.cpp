/*
 * Wraps a prepared SQLite statement. Binds report failure through their return code, step and run
 * advance the statement, and column readers check for a current row, an index in range and a
 * matching storage class before reading. has_row_ is set by step and cleared by reset, so reads
 * work only after a step that produced a row. Moving transfers the statement handle, which the
 * destructor finalizes.
 */
#include "core/store/statement.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <utility>

#include "core/store/sqlite_error.hpp"

namespace j4::core::store {

std::string_view storage_class_name(StorageClass storage) {
  switch (storage) {
    case StorageClass::Integer:
      return "INTEGER";
    case StorageClass::Real:
      return "REAL";
    case StorageClass::Text:
      return "TEXT";
    case StorageClass::Blob:
      return "BLOB";
    case StorageClass::Null:
      return "NULL";
  }
  // Reached only for a value outside the enum.
  return "NULL";
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      has_row_(std::exchange(other.has_row_, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Finalizes the handle this object held before taking other's. sqlite3_finalize accepts a null
    // handle, so a moved-from target is handled.
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    has_row_ = std::exchange(other.has_row_, false);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Status Statement::check_bind(int rc) {
  // A bind reports through its return code alone; the connection's message may be stale.
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(rc, sqlite3_errstr(rc)));
  return {};
}

Status Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so value need not outlive the call; the explicit
  // length keeps any embedded NUL bytes.
  return check_bind(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

Status Statement::bind_int64(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind_flag(int index, bool value) { return bind_int64(index, value ? 1 : 0); }

Status Statement::bind_double(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Status Statement::bind_optional_double(int index, std::optional<double> value) {
  return value ? bind_double(index, *value) : bind_null(index);
}

Status Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  // After DONE or an error has_row_ is false, so a later column read fails with "no current row to
  // read".
  has_row_ = rc == SQLITE_ROW;
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sqlite_error(db_));
}

Status Statement::run() {
  // Steps until DONE and discards any rows, for statements whose output is not needed.
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

void Statement::reset() {
  // The code sqlite3_reset returns repeats the last step's failure, already reported.
  sqlite3_reset(stmt_);
  has_row_ = false;
}

StorageClass Statement::column_type(int index) const {
  // An invalid read gives Null here; the readers call column_check first and report the real
  // error.
  if (column_check(index)) return StorageClass::Null;
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return StorageClass::Integer;
    case SQLITE_FLOAT:
      return StorageClass::Real;
    case SQLITE_TEXT:
      return StorageClass::Text;
    case SQLITE_BLOB:
      return StorageClass::Blob;
    default:
      return StorageClass::Null;
  }
}

std::optional<Error> Statement::column_check(int index) const {
  if (!has_row_) return Error::message("no current row to read");
  if (index < 0 || index >= sqlite3_column_count(stmt_)) {
    return Error::message(fmt::format("column index {} is out of range", index));
  }
  return std::nullopt;
}

Error Statement::wrong_class(int index, std::string_view expected) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return Error::message(fmt::format("column {} ({}) holds {}, not {}", index,
                                    name != nullptr ? name : "?",
                                    storage_class_name(column_type(index)), expected));
}

Result<std::string> Statement::column_text(int index) const {
  if (auto error = column_check(index)) return std::unexpected(std::move(*error));
  // No conversion is done, so an INTEGER or a BLOB in the column fails instead of being turned
  // into text.
  if (column_type(index) != StorageClass::Text) return std::unexpected(wrong_class(index, "TEXT"));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // A null pointer for a TEXT value means SQLite ran out of memory converting it.
  if (text == nullptr) return std::unexpected(sqlite_error(db_));
  // The length comes from sqlite3_column_bytes, called after sqlite3_column_text, so embedded NUL
  // bytes are kept.
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

Result<std::optional<std::string>> Statement::column_optional_text(int index) const {
  if (auto error = column_check(index)) return std::unexpected(std::move(*error));
  // NULL gives an absent value; any other class goes to column_text, so a BLOB still fails.
  if (column_type(index) == StorageClass::Null) return std::optional<std::string>{};
  auto text = column_text(index);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>{std::move(*text)};
}

Result<std::int64_t> Statement::column_int64(int index) const {
  if (auto error = column_check(index)) return std::unexpected(std::move(*error));
  if (column_type(index) != StorageClass::Integer) {
    return std::unexpected(wrong_class(index, "INTEGER"));
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<bool> Statement::column_flag(int index) const {
  auto value = column_int64(index);
  if (!value) return std::unexpected(std::move(value.error()));
  // Any nonzero integer is true, for example 2.
  return *value != 0;
}

Result<std::optional<double>> Statement::column_optional_double(int index) const {
  if (auto error = column_check(index)) return std::unexpected(std::move(*error));
  switch (column_type(index)) {
    case StorageClass::Null:
      return std::optional<double>{};
    case StorageClass::Real:
      return std::optional<double>{sqlite3_column_double(stmt_, index)};
    case StorageClass::Integer:
      // An INTEGER is accepted and converted, so a column holding 3 reads as 3.0.
      return std::optional<double>{static_cast<double>(sqlite3_column_int64(stmt_, index))};
    default:
      return std::unexpected(wrong_class(index, "REAL, INTEGER or NULL"));
  }
}

// The callers' arguments are all evaluated before this runs; it only picks the first failure in
// list order.
Status first_failure(std::initializer_list<Status> results) {
  for (const auto& result : results) {
    if (!result) return result;
  }
  return {};
}

}  // namespace j4::core::store
