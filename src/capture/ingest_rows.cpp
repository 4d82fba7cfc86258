#include "capture/ingest_rows.hpp"

#include <utility>

#include "core/store/transaction.hpp"

namespace j4::capture {
namespace {

using core::store::ForwardStatus;
using core::store::TransactionMode;

}  // namespace

core::Result<std::int64_t> insert_pending_notification(core::store::LocalStore& store,
                                                       const CapturedNotification& n,
                                                       core::store::Category category,
                                                       std::optional<double> amount) {
  auto insert = store.connection().prepare(
      "INSERT INTO tracked_notifications (source_app, app_label, title, text, category, "
      "posted_at_ms, extracted_amount, forward_status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!insert) return std::unexpected(std::move(insert.error()));
  auto bound = core::store::first_failure({
      insert->bind_text(1, n.source_app),
      insert->bind_text(2, n.app_label),
      insert->bind_text(3, n.title),
      insert->bind_text(4, n.text),
      insert->bind_text(5, core::store::category_name(category)),
      insert->bind_int64(6, n.posted_at_ms),
      insert->bind_optional_double(7, amount),
      insert->bind_text(8, core::store::forward_status_name(ForwardStatus::Pending)),
  });
  if (!bound) return std::unexpected(std::move(bound.error()));
  if (auto ran = insert->run(); !ran) return std::unexpected(std::move(ran.error()));
  return store.connection().last_insert_rowid();
}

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
  if (!*row) return std::nullopt;
  auto notification = core::store::read_tracked_notification_row(*query);
  if (!notification) return std::unexpected(std::move(notification.error()));
  return std::move(*notification);
}

core::Status record_delivery(core::store::LocalStore& store, std::int64_t id,
                             std::string_view source_app, std::string_view title,
                             ForwardStatus status, std::string_view detail, std::int64_t at_ms) {
  auto& db = store.connection();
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

  auto log = db.prepare(
      "INSERT INTO ingest_logs (source_app, title, at_ms, status, detail) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!log) return std::unexpected(std::move(log.error()));
  bound = core::store::first_failure({
      log->bind_text(1, source_app),
      log->bind_text(2, title),
      log->bind_int64(3, at_ms),
      log->bind_text(4, core::store::forward_status_name(status)),
      log->bind_text(5, detail),
  });
  if (!bound) return bound;
  if (auto ran = log->run(); !ran) return ran;
  return transaction->commit();
}

core::Result<std::int64_t> fail_pending_notifications(core::store::LocalStore& store,
                                                      std::string_view detail, std::int64_t at_ms) {
  auto& db = store.connection();
  auto transaction = core::store::Transaction::begin(db, TransactionMode::Immediate);
  if (!transaction) return std::unexpected(std::move(transaction.error()));

  // The status is written out, not bound, so that the partial index of the
  // waiting rows serves both statements. The deliveries rows come first, in
  // the order the notifications were stored, while the rows still wait.
  auto log = db.prepare(
      "INSERT INTO ingest_logs (source_app, title, at_ms, status, detail) "
      "SELECT source_app, title, ?1, 'FAILED', ?2 FROM tracked_notifications "
      "WHERE forward_status = 'PENDING' ORDER BY id");
  if (!log) return std::unexpected(std::move(log.error()));
  auto bound = core::store::first_failure({log->bind_int64(1, at_ms), log->bind_text(2, detail)});
  if (!bound) return std::unexpected(std::move(bound.error()));
  if (auto ran = log->run(); !ran) return std::unexpected(std::move(ran.error()));
  const std::int64_t failed = db.changes();

  if (auto ran = db.exec("UPDATE tracked_notifications SET forward_status = 'FAILED' "
                         "WHERE forward_status = 'PENDING'");
      !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(std::move(committed.error()));
  }
  return failed;
}

}  // namespace j4::capture
