#pragma once
// A prepared SQLite statement: bind parameters, step through rows, read
// columns. Column readers check the storage class and fail rather than
// convert a value of the wrong class.
//
// A Statement belongs to the Connection that prepared it, must not outlive
// it, and is used on that connection's thread only.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace j4::core::store {

// The storage class of a column value in the current row.
enum class StorageClass { Integer, Real, Text, Blob, Null };

// "INTEGER", "REAL", "TEXT", "BLOB" or "NULL".
std::string_view storage_class_name(StorageClass storage);

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in "?1". Each fails with SQLite's
  // error (e.g. an index out of range). Texts are copied.
  Status bind_text(int index, std::string_view value);
  // NULL when absent.
  Status bind_optional_text(int index, const std::optional<std::string>& value);
  Status bind_int64(int index, std::int64_t value);
  // INTEGER 1 or 0.
  Status bind_flag(int index, bool value);
  Status bind_double(int index, double value);
  // NULL when absent.
  Status bind_optional_double(int index, std::optional<double> value);
  Status bind_null(int index);

  // Runs to the next row: true when a row is ready to read, false when the
  // statement is done. Fails with SQLite's error.
  Result<bool> step();
  // Steps until done, discarding any rows.
  Status run();
  // Makes the statement ready to run again; the bindings stay.
  void reset();

  // Columns are numbered from 0. Every reader fails when no row is current,
  // the index is out of range, or the value has a storage class it does not take.
  // Null also when no row is current or the index is out of range.
  StorageClass column_type(int index) const;
  // TEXT only.
  Result<std::string> column_text(int index) const;
  // TEXT, or nothing for NULL.
  Result<std::optional<std::string>> column_optional_text(int index) const;
  // INTEGER only.
  Result<std::int64_t> column_int64(int index) const;
  // INTEGER only; any value but 0 is true.
  Result<bool> column_flag(int index) const;
  // REAL, or INTEGER converted; nothing for NULL.
  Result<std::optional<double>> column_optional_double(int index) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  Status check_bind(int rc);
  // The error for reading `index` as `expected`, or nothing when it may be read.
  std::optional<Error> column_check(int index) const;
  Error wrong_class(int index, std::string_view expected) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool has_row_ = false;
};

// The first failure among `results` (a run of binds, say), or success.
Status first_failure(std::initializer_list<Status> results);

}  // namespace j4::core::store
