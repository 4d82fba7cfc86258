/*
 * Turns the current row of a prepared query into a TrackedNotification or IngestLogEntry by column
 * position, reading every column through one RowReader and letting its finish step give either the
 * filled record or a storage-class failure.
 */
#include "core/store/history_rows.hpp"

#include "core/store/row_reader.hpp"

namespace j4::core::store {

Result<TrackedNotification> read_tracked_notification_row(const Statement& row) {
  RowReader read(row);
  TrackedNotification notification;
  notification.id = read.int64(0);
  notification.source_app = read.text(1);
  notification.app_label = read.text(2);
  notification.title = read.text(3);
  notification.text = read.text(4);
  // A text that does not parse falls back to System instead of failing the row; a column of the
  // wrong storage class is left for finish to report.
  notification.category = parse_category(read.text(5)).value_or(Category::System);
  notification.posted_at_ms = read.int64(6);
  notification.extracted_amount = read.optional_double(7);
  notification.forward_status = parse_forward_status(read.text(8)).value_or(ForwardStatus::Pending);
  return read.finish(std::move(notification));
}

Result<IngestLogEntry> read_ingest_log_row(const Statement& row) {
  RowReader read(row);
  IngestLogEntry entry;
  entry.id = read.int64(0);
  entry.source_app = read.text(1);
  entry.title = read.text(2);
  entry.at_ms = read.int64(3);
  entry.status = parse_forward_status(read.text(4)).value_or(ForwardStatus::Pending);
  entry.detail = read.optional_text(5);
  return read.finish(std::move(entry));
}

}  // namespace j4::core::store
