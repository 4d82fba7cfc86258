#pragma once
// The rows of the two history tables, tracked_notifications and ingest_logs,
// read from a result row whose columns come in a fixed order.

#include <cstdint>
#include <optional>
#include <string>

#include "core/store/statement.hpp"
#include "core/store/text_enums.hpp"
#include "core/util/error.hpp"

namespace j4::core::store {

// One captured notification.
struct TrackedNotification {
  std::int64_t id = 0;
  std::string source_app;
  std::string app_label;
  std::string title;
  std::string text;
  Category category = Category::System;
  std::int64_t posted_at_ms = 0;
  std::optional<double> extracted_amount;
  ForwardStatus forward_status = ForwardStatus::Pending;

  friend bool operator==(const TrackedNotification&, const TrackedNotification&) = default;
};

// One forwarding attempt.
struct IngestLogEntry {
  std::int64_t id = 0;
  std::string source_app;
  std::string title;
  std::int64_t at_ms = 0;
  ForwardStatus status = ForwardStatus::Pending;
  std::optional<std::string> detail;

  friend bool operator==(const IngestLogEntry&, const IngestLogEntry&) = default;
};

// Reads the current row of a query selecting id, source_app, app_label, title,
// text, category, posted_at_ms, extracted_amount, forward_status, in that
// order. An unrecognised category reads as System, an unrecognised status as
// Pending. Fails when a column has the wrong storage class.
Result<TrackedNotification> read_tracked_notification_row(const Statement& row);

// Reads the current row of a query selecting id, source_app, title, at_ms,
// status, detail, in that order. An unrecognised status reads as Pending.
// Fails when a column has the wrong storage class.
Result<IngestLogEntry> read_ingest_log_row(const Statement& row);

}  // namespace j4::core::store
