#include "core/store/sqlite_error.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

namespace j4::core::store {

Error sqlite_error(int code, std::string_view message) {
  return Error::message(fmt::format("{} (SQLite code {})", message, code));
}

Error sqlite_error(sqlite3* db) {
  if (db == nullptr) return sqlite_error(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
  return sqlite_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

}  // namespace j4::core::store
