/*
 * Builds Error values from SQLite failures by writing the result code into the message text, and
 * recovers that code later by parsing the suffix back.
 */
#include "core/store/sqlite_error.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <charconv>

namespace j4::core::store {

namespace {

// What sqlite_error puts between SQLite's message and its code, and after it.
constexpr std::string_view kCodeOpening = " (SQLite code ";
constexpr std::string_view kCodeClosing = ")";

}  // namespace

Error sqlite_error(int code, std::string_view message) {
  return Error::message(fmt::format("{}{}{}{}", message, kCodeOpening, code, kCodeClosing));
}

std::optional<int> sqlite_result_code(const Error& error) {
  std::string_view cause = error.cause();
  // An error for which has_code() is true gives nothing. For "database is locked (SQLite code 5)",
  // the ")" is removed, rfind finds the last opening, and "5" remains.
  if (error.has_code() || !cause.ends_with(kCodeClosing)) return std::nullopt;
  cause.remove_suffix(kCodeClosing.size());
  const auto opening = cause.rfind(kCodeOpening);
  if (opening == std::string_view::npos) return std::nullopt;
  const std::string_view digits = cause.substr(opening + kCodeOpening.size());
  int code = 0;
  const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  // from_chars must consume every character, so a remainder such as "5x" gives nothing.
  if (failure != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return code;
}

Error sqlite_error(sqlite3* db) {
  if (db == nullptr) return sqlite_error(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
  return sqlite_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

}  // namespace j4::core::store
