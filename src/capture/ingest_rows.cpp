/*
 * Writes captured notifications and their delivery log rows to the local store, and updates both
 * as forwarding settles. Every insert of a notification goes through insert_notification. The
 * pending form leaves the row waiting for a later call. The skipped form pairs the row with its
 * ingest_logs entry inside a savepoint, so a batch transaction around it survives the failure of
 * either insert. record_delivery later changes one row's forward_status and adds its log entry in
 * one immediate transaction. record_pending_notifications does the same for every row still
 * PENDING at once, and read_stored_notification loads one row back by id.
 */
#include "capture/ingest_rows.hpp"

#include <utility>

#include "core/store/transaction.hpp"

namespace j4::capture {
namespace {

using core::store::ForwardStatus;
using core::store::TransactionMode;

// Binds every column from the captured notification, with the category and status written as their
// names, then returns the id of the new row. The first prepare, bind or run error is passed up
// unchanged.
core::Result<std::int64_t> insert_notification(core::store::LocalStore& store,
                                               const CapturedNotification& n,
                                               core::store::Category category,
                                               std::optional<double> amount, ForwardStatus status) {
  auto insert = store.connection().prepare(
      "INSERT INTO tracked_notifications (source_app, app_label, title, text, category, "
      "posted_at_ms, extracted_amount, forward_status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert) return std::unexpected(std::move(insert.error()));
  // The braced list runs all eight binds before the check, and a failure in any of them stops the
  // insert before it runs.
  auto bound = core::store::first_failure({
      insert->bind_text(1, n.source_app),
      insert->bind_text(2, n.app_label),
      insert->bind_text(3, n.title),
      insert->bind_text(4, n.text),
      insert->bind_text(5, core::store::category_name(category)),
      insert->bind_int64(6, n.posted_at_ms),
      insert->bind_optional_double(7, amount),
      insert->bind_text(8, core::store::forward_status_name(status)),
  });
  if (!bound) return std::unexpected(std::move(bound.error()));
  if (auto ran = insert->run(); !ran) return std::unexpected(std::move(ran.error()));
  // The id is read straight after the run on the same connection, so it is the id of this insert.
  return store.connection().last_insert_rowid();
}

// at_ms is the time the caller gives for the delivery, not the notification's posted time,
// although the two can be equal.
core::Status insert_delivery_log(core::store::Connection& db, std::string_view source_app,
                                 std::string_view title, ForwardStatus status,
                                 std::string_view detail, std::int64_t at_ms) {
  auto log = db.prepare(
      "INSERT INTO ingest_logs (source_app, title, at_ms, status, detail) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!log) return std::unexpected(std::move(log.error()));
  auto bound = core::store::first_failure({
      log->bind_text(1, source_app),
      log->bind_text(2, title),
      log->bind_int64(3, at_ms),
      log->bind_text(4, core::store::forward_status_name(status)),
      log->bind_text(5, detail),
  });
  if (!bound) return bound;
  return log->run();
}

}  // namespace

core::Result<std::int64_t> insert_pending_notification(core::store::LocalStore& store,
                                                       const CapturedNotification& n,
                                                       core::store::Category category,
                                                       std::optional<double> amount) {
  return insert_notification(store, n, category, amount, ForwardStatus::Pending);
}

// Stores a notification that needs no call, already marked SKIPPED, together with the log row its
// forwarding would have written. detail carries the reason code.
core::Result<std::int64_t> insert_skipped_notification(
    core::store::LocalStore& store, const CapturedNotification& n, core::store::Category category,
    std::optional<double> amount, std::string_view detail, std::int64_t at_ms) {
  auto& db = store.connection();
  // A savepoint, so that a failed second insert takes the first with it and
  // the batch around it goes on.
  if (auto begun = db.exec("SAVEPOINT skipped_notification"); !begun) {
    return std::unexpected(std::move(begun.error()));
  }
  auto row_id = insert_notification(store, n, category, amount, ForwardStatus::Skipped);
  // A failed notification insert is folded into the same status, so one error path below handles
  // both failures and the log insert never runs without its row.
  core::Status logged =
      row_id ? insert_delivery_log(db, n.source_app, n.title, ForwardStatus::Skipped, detail, at_ms)
             : core::Status(std::unexpected(row_id.error()));
  if (!logged) {
    // Some failures (a full disk) end the transaction inside SQLite, and the
    // savepoint with it.
    if (!db.autocommit()) {
      (void)db.exec("ROLLBACK TO skipped_notification");
      (void)db.exec("RELEASE skipped_notification");
    }
    return std::unexpected(std::move(logged.error()));
  }
  // Releasing the savepoint keeps both rows in whatever transaction encloses the call. With no
  // enclosing transaction, the release commits them.
  if (auto released = db.exec("RELEASE skipped_notification"); !released) {
    return std::unexpected(std::move(released.error()));
  }
  return row_id;
}

// Gives nullopt when no row has this id, and an error only when preparing, binding, stepping or
// reading the row fails.
core::Result<std::optional<core::store::TrackedNotification>> read_stored_notification(
    core::store::LocalStore& store, std::int64_t id) {
  auto query = store.connection().prepare(
      "SELECT id, source_app, app_label, title, text, category, posted_at_ms, extracted_amount, "
      "forward_status FROM tracked_notifications WHERE id = ?1");
  if (!query) return std::unexpected(std::move(query.error()));
  if (auto bound = query->bind_int64(1, id); !bound)
    return std::unexpected(std::move(bound.error()));
  auto row = query->step();
  if (!row) return std::unexpected(std::move(row.error()));
  // step reports whether a row came back, so an unknown id gives an empty optional rather than an
  // error.
  if (!*row) return std::nullopt;
  auto notification = core::store::read_tracked_notification_row(*query);
  if (!notification) return std::unexpected(std::move(notification.error()));
  return std::move(*notification);
}

// Settles one notification: its forward_status and its log row are written in a single
// transaction. As the pipeline test shows, a failed log insert leaves the row's status unchanged.
core::Status record_delivery(core::store::LocalStore& store, std::int64_t id,
                             std::string_view source_app, std::string_view title,
                             ForwardStatus status, std::string_view detail, std::int64_t at_ms) {
  auto& db = store.connection();
  // Immediate mode takes the write lock at the start, before the update runs.
  auto transaction = core::store::Transaction::begin(db, TransactionMode::Immediate);
  if (!transaction) return std::unexpected(std::move(transaction.error()));

  auto update = db.prepare("UPDATE tracked_notifications SET forward_status = ?2 WHERE id = ?1");
  if (!update) return std::unexpected(std::move(update.error()));
  auto bound = core::store::first_failure({
      update->bind_int64(1, id),
      update->bind_text(2, core::store::forward_status_name(status)),
  });
  if (!bound) return bound;
  if (auto ran = update->run(); !ran) return ran;
  if (auto logged = insert_delivery_log(db, source_app, title, status, detail, at_ms); !logged) {
    return logged;
  }
  return transaction->commit();
}

// Moves every PENDING row to status and writes one log row for each, all in one transaction with a
// shared detail and time. It returns how many rows were logged. For example, three waiting rows
// give three log rows, three updated statuses and a result of 3.
core::Result<std::int64_t> record_pending_notifications(core::store::LocalStore& store,
                                                        ForwardStatus status,
                                                        std::string_view detail,
                                                        std::int64_t at_ms) {
  auto& db = store.connection();
  auto transaction = core::store::Transaction::begin(db, TransactionMode::Immediate);
  if (!transaction) return std::unexpected(std::move(transaction.error()));

  // 'PENDING' is written out, not bound, so that the partial index of the
  // waiting rows serves both statements. The deliveries rows come first, in
  // the order the notifications were stored, while the rows still wait.
  auto log = db.prepare(
      "INSERT INTO ingest_logs (source_app, title, at_ms, status, detail) "
      "SELECT source_app, title, ?1, ?2, ?3 FROM tracked_notifications "
      "WHERE forward_status = 'PENDING' ORDER BY id");
  if (!log) return std::unexpected(std::move(log.error()));
  const std::string_view status_name = core::store::forward_status_name(status);
  auto bound = core::store::first_failure(
      {log->bind_int64(1, at_ms), log->bind_text(2, status_name), log->bind_text(3, detail)});
  if (!bound) return std::unexpected(std::move(bound.error()));
  if (auto ran = log->run(); !ran) return std::unexpected(std::move(ran.error()));
  // changes() here counts the rows added by the INSERT ... SELECT, which is the number of rows
  // that were waiting.
  const std::int64_t recorded = db.changes();

  // This runs after the log insert. Swapping the two statements would leave no PENDING rows for
  // the SELECT to find.
  auto update = db.prepare(
      "UPDATE tracked_notifications SET forward_status = ?1 WHERE forward_status = 'PENDING'");
  if (!update) return std::unexpected(std::move(update.error()));
  if (auto set = update->bind_text(1, status_name); !set) {
    return std::unexpected(std::move(set.error()));
  }
  if (auto ran = update->run(); !ran) return std::unexpected(std::move(ran.error()));
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  return recorded;
}

// Marks every waiting row FAILED with the same detail and time, through the shared path above.
core::Result<std::int64_t> fail_pending_notifications(core::store::LocalStore& store,
                                                      std::string_view detail, std::int64_t at_ms) {
  return record_pending_notifications(store, ForwardStatus::Failed, detail, at_ms);
}

}  // namespace j4::capture
