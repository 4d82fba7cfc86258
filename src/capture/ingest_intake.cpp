/*
 * Carries out the UI's ingest jobs one at a time. handle dispatches on the job's variant
 * alternative. Batches and test notifications are stored at once through store_captured, retried
 * while the store is busy, and the rows that wait for forwarding are handed back in the order
 * stored. Pairing saves and unpairings run directly against the pipeline and the slot maker. store
 * wraps the retry and the give-up log that store_batch and store_test share.
 */
#include "capture/ingest_intake.hpp"

#include <span>
#include <type_traits>
#include <utility>

#include "capture/ingest_rows.hpp"
#include "core/log/log.hpp"
#include "core/util/always_false.hpp"

namespace j4::capture {
namespace {

constexpr const char* kIntakeLogTarget = "j4_workspace_suite::app";

void log_not_stored(const core::Error& error) {
  log::error(kIntakeLogTarget, "pipeline failed on a captured notification: {}", error.display());
}

}  // namespace

IngestIntake::IngestIntake(IngestPipeline pipeline, SecretSlotMaker make_slot)
    : pipeline_(std::move(pipeline)), make_slot_(std::move(make_slot)) {}

IngestIntake::Handled IngestIntake::handle(IngestJob job) {
  return std::visit(
      [&](auto& j) -> Handled {
        using J = std::decay_t<decltype(j)>;
        if constexpr (std::is_same_v<J, ingest_job::Batch>) {
          return store_batch(j.notifications);
        } else if constexpr (std::is_same_v<J, ingest_job::Test>) {
          return store_test(j.notification);
        } else if constexpr (std::is_same_v<J, ingest_job::SavePairing>) {
          return {{}, ingest_event::PairingSaved{save_orvo_pairing(pipeline_, make_slot_, j.save)}};
        } else if constexpr (std::is_same_v<J, ingest_job::Unpair>) {
          return {{}, ingest_event::Unpaired{unpair_orvo(pipeline_, make_slot_)}};
        } else {
          // kAlwaysFalse depends on J, so this assertion fires only when a job alternative without
          // a branch instantiates it, and a new job type will not compile until it is handled.
          static_assert(core::kAlwaysFalse<J>, "unhandled alternative");
        }
      },
      job);
}

core::Result<StoredBatch> IngestIntake::store(std::span<const CapturedNotification> notifications) {
  auto stored = core::store::retry_while_busy(
      pipeline_.store->connection(), store_deadline(pipeline_),
      [&] { return store_captured(*pipeline_.store, notifications, pipeline_.clock->wall_ms()); },
      [&](const core::Error& busy) {
        log::warn(kIntakeLogTarget,
                  "the database is busy; {} captured notifications wait to be stored: {}",
                  notifications.size(), busy.display());
      });
  if (stored) return stored;
  // Busy still: the close's bound has passed.
  const char* why = core::store::is_busy_error(stored.error())
                        ? "the database stayed busy until the close's bound: "
                        : "the database refused them: ";
  log::error(kIntakeLogTarget, "{} captured notifications were given up, not stored; {}{}",
             notifications.size(), why, stored.error().display());
  return stored;
}

IngestIntake::Handled IngestIntake::store_batch(
    const std::vector<CapturedNotification>& notifications) {
  Handled handled;
  auto batch = store(notifications);
  if (!batch) return handled;
  // `any` is set only by rows that were actually stored. A blank notification gives nullopt and a
  // failed insert gives an error, and neither one earns a Stored event.
  bool any = false;
  for (auto& row : batch->rows) {
    if (!row) {
      log_not_stored(row.error());
    } else if (*row) {
      any = true;
      // A batch stored skipped already has its deliveries rows, so none of its rows is handed on
      // for forwarding. The Stored event still lets the lists show them.
      if (!batch->skipped) handled.deliveries.push_back({**row, false});
    }
  }
  if (any) handled.event = ingest_event::Stored{};
  return handled;
}

IngestIntake::Handled IngestIntake::store_test(const CapturedNotification& notification) {
  // A one-element span over the single notification reuses the batch path, so rows holds exactly
  // one entry for front().
  auto batch = store(std::span(&notification, 1));
  if (!batch) return {{}, ingest_event::TestDone{std::unexpected(std::move(batch.error()))}};
  auto& row = batch->rows.front();
  if (!row) return {{}, ingest_event::TestDone{std::unexpected(std::move(row.error()))}};
  // A blank test notification was not stored, so the screen gets Empty at once.
  if (!*row) return {{}, ingest_event::TestDone{IngestOutcome{ingest_outcome::Empty{}}}};
  // Stored pending: no TestDone yet. The delivery is marked as a test so that forward_delivery
  // returns its outcome.
  if (!batch->skipped) return {{{**row, true}}, ingest_event::Stored{}};
  // Recorded already: the screen learns the outcome now.
  return {{},
          ingest_event::TestDone{recorded_outcome(*pipeline_.store, **row,
                                                  core::store::ForwardStatus::Skipped,
                                                  std::string(skip_reason_code(*batch->skipped)))}};
}

}  // namespace j4::capture
