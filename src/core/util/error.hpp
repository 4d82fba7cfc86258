#pragma once
// The error value every fallible operation returns.
//
// An Error is either a snake-case code ("mesh_unreachable") that the UI turns
// into a text of the current language, or a chain of contexts ending in the
// cause ("opening the local database at X" over "unable to open database file").
// Contexts are added by callers as the error travels up.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace j4::core {

class Error {
 public:
  // An error identified by a snake-case code; its display text is the code.
  static Error code(std::string code);
  // An error described by a plain message (a cause with no code).
  static Error message(std::string text);

  // Adds an outer context: "context: <previous display>".
  Error with_context(std::string context) const&;
  Error with_context(std::string context) &&;

  // True when the error was made from a code (whatever contexts were added later).
  bool has_code() const { return is_code_; }
  // The code, or an empty text when the error has none.
  const std::string& code_text() const;
  // The outermost context: what a screen shows (with a full stop) on failure.
  const std::string& context() const { return chain_.front(); }
  // The innermost text: the code or the original cause.
  const std::string& cause() const { return chain_.back(); }
  // Outermost first.
  const std::vector<std::string>& chain() const { return chain_; }
  // The chain joined with ": "; the bare code for an error made from a code.
  std::string display() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(bool is_code, std::string text) : is_code_(is_code), chain_{std::move(text)} {}
  bool is_code_;
  std::vector<std::string> chain_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Shorthands for the common returns.
inline std::unexpected<Error> fail_code(std::string code) {
  return std::unexpected(Error::code(std::move(code)));
}
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error::message(std::move(message)));
}

// Adds a context to the error of a failed result; passes a success through.
template <typename T>
std::expected<T, Error> with_context(std::expected<T, Error> result, std::string context) {
  if (!result) return std::unexpected(std::move(result.error()).with_context(std::move(context)));
  return result;
}

}  // namespace j4::core
