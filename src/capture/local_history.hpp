#pragma once
// The two local histories the list screens show: the newest captured
// notifications and the newest forwarding attempts, read from the local store.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/store/history_rows.hpp"
#include "core/store/local_store.hpp"
#include "core/util/error.hpp"

namespace j4::capture {

// How many rows of each history the screens list.
inline constexpr std::int64_t kHistoryRowLimit = 100;
// The most of each text of a row that the histories hold, in characters:
// more than a card shows in its few lines at any width, and a bound on what
// the screens copy and lay out every frame, whatever a row holds.
inline constexpr std::size_t kHistoryTextChars = 2000;

// Status-line contexts of the two reads.
inline constexpr const char* kNotificationsReadContext = "não foi possível ler o histórico local";
inline constexpr const char* kDeliveriesReadContext = "não foi possível ler os envios";

struct LocalHistory {
  std::vector<core::store::TrackedNotification> notifications;  // newest first
  std::vector<core::store::IngestLogEntry> deliveries;          // newest first
};

// At most `limit` rows of tracked_notifications, newest capture time first and,
// for equal times, the newer row first; a text of more than kHistoryTextChars
// characters is read as its first kHistoryTextChars and "…". Fails with the
// store's error (prepare, bind, step, or a row that does not map).
core::Result<std::vector<core::store::TrackedNotification>> read_recent_notifications(
    core::store::LocalStore& store, std::int64_t limit = kHistoryRowLimit);

// At most `limit` rows of ingest_logs, ordered as above by attempt time, texts
// shortened as above.
core::Result<std::vector<core::store::IngestLogEntry>> read_recent_deliveries(
    core::store::LocalStore& store, std::int64_t limit = kHistoryRowLimit);

}  // namespace j4::capture
