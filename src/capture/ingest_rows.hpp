#pragma once
// The ingest pipeline's rows in the local store: a captured notification is
// stored as soon as it is taken, "PENDING" when it waits for a call and
// "SKIPPED" with its deliveries row at once when it needs none; a delivery is
// recorded once it is known (its status and its deliveries row together); and
// the rows still waiting when forwarding stops are recorded all at once.

#include <cstdint>
#include <optional>
#include <string_view>

#include "capture/captured_notification.hpp"
#include "core/store/history_rows.hpp"
#include "core/store/local_store.hpp"
#include "core/store/text_enums.hpp"
#include "core/util/error.hpp"

namespace j4::capture {

// Details of the rows failed without a call: at close, and at the next start
// for those a process that was killed left waiting.
inline constexpr std::string_view kCancelledDetail = "cancelled";
inline constexpr std::string_view kInterruptedDetail = "interrupted";

// Inserts `n` into tracked_notifications as "PENDING" with its category and
// amount (texts untrimmed); the new row's id. Fails with the store's error.
core::Result<std::int64_t> insert_pending_notification(core::store::LocalStore& store,
                                                       const CapturedNotification& n,
                                                       core::store::Category category,
                                                       std::optional<double> amount);

// Inserts `n` as "SKIPPED" with its deliveries row (its source app and title,
// `at_ms`, "SKIPPED", `detail`): both or neither. The new row's id. Fails
// with the store's error; within a transaction the transaction goes on.
core::Result<std::int64_t> insert_skipped_notification(core::store::LocalStore& store,
                                                       const CapturedNotification& n,
                                                       core::store::Category category,
                                                       std::optional<double> amount,
                                                       std::string_view detail, std::int64_t at_ms);

// Row `id` of tracked_notifications, or nullopt when there is none. Fails with
// the store's error.
core::Result<std::optional<core::store::TrackedNotification>> read_stored_notification(
    core::store::LocalStore& store, std::int64_t id);

// Sets row `id`'s forward status to `status` and logs the attempt in
// ingest_logs (the row's source app and title, `at_ms`, `status`, `detail`),
// in one transaction: either both are written or neither. Fails with the
// store's error.
core::Status record_delivery(core::store::LocalStore& store, std::int64_t id,
                             std::string_view source_app, std::string_view title,
                             core::store::ForwardStatus status, std::string_view detail,
                             std::int64_t at_ms);

// Every row still "PENDING" becomes `status`, with a deliveries row of
// `status` and `detail` at `at_ms` each, in one transaction and without
// reading a text into memory; the number of rows. Fails with the store's
// error (nothing changed).
core::Result<std::int64_t> record_pending_notifications(core::store::LocalStore& store,
                                                        core::store::ForwardStatus status,
                                                        std::string_view detail,
                                                        std::int64_t at_ms);

// record_pending_notifications as "FAILED" with `detail`.
core::Result<std::int64_t> fail_pending_notifications(core::store::LocalStore& store,
                                                      std::string_view detail, std::int64_t at_ms);

}  // namespace j4::capture
