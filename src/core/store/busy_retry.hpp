#pragma once
// Writes that must outlast another connection's lock. While another
// connection (another thread's, or another program's) holds the write lock,
// SQLite answers busy; a write that must not be lost is then tried again, for
// as long as the lock is held or until a deadline that a close sets. Any other
// failure (a full disk, a read-only or corrupt file) is returned at once:
// trying again cannot mend it.
//
//   RetryDeadline deadline;  // shared with whoever closes
//   auto stored = retry_while_busy(db, deadline, [&] { return insert_rows(db); });
//   ...
//   deadline.set(core::monotonic_ms() + 1000);  // at close, on another thread
//
// A try waits for the lock at most kBusyRetrySliceMs, so that a deadline set
// meanwhile ends the retries within that much.

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>

#include "core/store/connection.hpp"
#include "core/util/error.hpp"

namespace j4::core::store {

inline constexpr int kBusyRetrySliceMs = 250;

// True for SQLite's busy and locked answers (SQLITE_BUSY, SQLITE_LOCKED and
// their extended codes): another connection holds a lock, and a later try may
// succeed. False for every other error, SQLite's or not.
bool is_busy_error(const Error& error);

// When the retries of the writes that share it end, on the monotonic clock
// (core::monotonic_ms): never, until it is set. Safe to use from any thread.
class RetryDeadline {
 public:
  // Retries end at `monotonic_ms`; an earlier deadline set before stays.
  void set(std::int64_t monotonic_ms);
  // Milliseconds left before it (zero once it has passed); nothing while unset.
  std::optional<std::int64_t> left_ms() const;

 private:
  static constexpr std::int64_t kUnset = std::numeric_limits<std::int64_t>::max();
  std::atomic<std::int64_t> at_ms_{kUnset};
};

namespace busy_retry_detail {
// Gives `connection` the lock wait of the next try; the try's start.
std::int64_t begin_try(Connection& connection, const RetryDeadline& deadline);
// After a busy try that began at `began_ms`: false when the deadline leaves no
// time for another; otherwise waits out the rest of the try's slice (a locked
// answer comes without waiting) and gives true.
bool before_next_try(const RetryDeadline& deadline, std::int64_t began_ms);
// Gives `connection` back its usual lock wait, kBusyTimeoutMs.
void end_tries(Connection& connection);
}  // namespace busy_retry_detail

// Runs `write` (which returns Status or Result<T>) until it succeeds or fails
// otherwise than busy, trying again after each busy failure while the
// deadline leaves time. The first try is always made; once the deadline has
// passed it does not wait for the lock. `on_first_busy`, when given, is called
// with the first busy failure before the next try. Returns the last try's
// result, a busy failure only once the deadline has passed; the connection
// then has its usual lock wait again.
template <typename Write>
std::invoke_result_t<Write&> retry_while_busy(
    Connection& connection, const RetryDeadline& deadline, Write&& write,
    const std::function<void(const Error&)>& on_first_busy = {}) {
  for (bool first = true;; first = false) {
    const std::int64_t began_ms = busy_retry_detail::begin_try(connection, deadline);
    auto result = write();
    if (result || !is_busy_error(result.error()) ||
        !busy_retry_detail::before_next_try(deadline, began_ms)) {
      busy_retry_detail::end_tries(connection);
      return result;
    }
    if (first && on_first_busy) on_first_busy(result.error());
  }
}

}  // namespace j4::core::store
