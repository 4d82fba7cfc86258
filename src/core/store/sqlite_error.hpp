#pragma once
// Turns SQLite failures into Error values. Used inside the store module.

#include <optional>
#include <string_view>

#include "core/util/error.hpp"

struct sqlite3;

namespace j4::core::store {

// SQLite's message with its extended result code: "database is locked (SQLite code 5)".
Error sqlite_error(int code, std::string_view message);

// The error of the connection's most recent failed call (SQLite's own message
// and extended code); "out of memory" for a null connection.
Error sqlite_error(sqlite3* db);

// The extended code that sqlite_error wrote at the end of `error`'s cause;
// nothing for an error that did not come from SQLite.
std::optional<int> sqlite_result_code(const Error& error);

}  // namespace j4::core::store
