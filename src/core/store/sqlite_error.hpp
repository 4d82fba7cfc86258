#pragma once
// Turns SQLite failures into Error values. Used inside the store module.

#include <string_view>

#include "core/util/error.hpp"

struct sqlite3;

namespace j4::core::store {

// SQLite's message with its extended result code: "database is locked (SQLite code 5)".
Error sqlite_error(int code, std::string_view message);

// The error of the connection's most recent failed call (SQLite's own message
// and extended code); "out of memory" for a null connection.
Error sqlite_error(sqlite3* db);

}  // namespace j4::core::store
