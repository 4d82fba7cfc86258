/*
 * Implements the busy test and the deadline and slice steps that retry_while_busy combines: each
 * try waits for the lock at most one slice, a busy answer is followed by a pause to the slice's
 * end, and the usual wait comes back after the last try.
 */
#include "core/store/busy_retry.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/store/local_store.hpp"
#include "core/store/sqlite_error.hpp"
#include "core/util/clock.hpp"

namespace j4::core::store {

bool is_busy_error(const Error& error) {
  const auto code = sqlite_result_code(error);
  if (!code) return false;
  // The primary code sits in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5,
  // SQLITE_BUSY.
  const int primary = *code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void RetryDeadline::set(std::int64_t monotonic_ms) {
  std::int64_t current = at_ms_.load();
  // A failed exchange reloads current, so an earlier time set meanwhile by another thread is kept.
  while (monotonic_ms < current && !at_ms_.compare_exchange_weak(current, monotonic_ms)) {
  }
}

std::optional<std::int64_t> RetryDeadline::left_ms() const {
  const std::int64_t at = at_ms_.load();
  if (at == kUnset) return std::nullopt;
  return std::max<std::int64_t>(0, at - monotonic_ms());
}

namespace busy_retry_detail {

std::int64_t begin_try(Connection& connection, const RetryDeadline& deadline) {
  const auto left = deadline.left_ms();
  connection.set_busy_timeout(static_cast<int>(
      std::min<std::int64_t>(kBusyRetrySliceMs, left.value_or(kBusyRetrySliceMs))));
  return monotonic_ms();
}

bool before_next_try(const RetryDeadline& deadline, std::int64_t began_ms) {
  const auto left = deadline.left_ms();
  if (left && *left == 0) return false;
  // A try that began at 1000 with a locked answer at 1040 leaves rest 210 ms; a try that waited
  // its whole slice gets no pause.
  const std::int64_t rest = began_ms + kBusyRetrySliceMs - monotonic_ms();
  const std::int64_t pause = std::min(rest, left.value_or(rest));
  if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  return true;
}

void end_tries(Connection& connection) { connection.set_busy_timeout(kBusyTimeoutMs); }

}  // namespace busy_retry_detail
}  // namespace j4::core::store
