#pragma once
// How the sign-in and the Space activation fail: the error (a code of theirs,
// or the error of the operation underneath) and, when a service answered
// outside 2xx, that reply's status, which is all the log ever says of it.

#include <expected>
#include <utility>

#include "core/util/error.hpp"

namespace j4::account {

struct LoginFailure {
  core::Error error;
  // The status of a reply outside 2xx; 0 for every other failure (a refused
  // redirect included).
  long http_status = 0;
};

template <typename T>
using LoginResult = std::expected<T, LoginFailure>;

inline std::unexpected<LoginFailure> login_failed(core::Error error, long http_status = 0) {
  return std::unexpected(LoginFailure{std::move(error), http_status});
}
inline std::unexpected<LoginFailure> login_failed_code(std::string code) {
  return login_failed(core::Error::code(std::move(code)));
}
// The error of a failed operation, without a status.
template <typename T>
std::unexpected<LoginFailure> login_failed(core::Result<T>& failed) {
  return login_failed(std::move(failed.error()));
}

// The one log line of a failed attempt, to "j4_diagnostics": the info event
// "login_cancelled" when `cancelled`, else the warning
// "login_or_enrollment_failed status=<http_status>". Nothing else of the
// failure is logged.
void log_login_failure(const LoginFailure& failure, bool cancelled);

}  // namespace j4::account
