/*
 * Writes the one log line of a failed sign-in or activation; the error itself never reaches the
 * log, only the reply's status.
 */
#include "account/login_failure.hpp"

#include "account/login_log.hpp"
#include "core/log/log.hpp"

namespace j4::account {

void log_login_failure(const LoginFailure& failure, bool cancelled) {
  if (cancelled) {
    log::info(kLoginLogTarget, "login_cancelled");
  } else {
    log::warn(kLoginLogTarget, "login_or_enrollment_failed status={}", failure.http_status);
  }
}

}  // namespace j4::account
