#include "capture/ingest_intake.hpp"

#include <span>
#include <type_traits>
#include <utility>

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
          static_assert(core::kAlwaysFalse<J>, "unhandled alternative");
        }
      },
      job);
}

IngestIntake::Handled IngestIntake::store_batch(
    const std::vector<CapturedNotification>& notifications) {
  Handled handled;
  auto rows = store_captured(*pipeline_.store, notifications);
  if (!rows) {
    log::error(kIntakeLogTarget, "pipeline failed on {} captured notifications: {}",
               notifications.size(), rows.error().display());
    return handled;
  }
  for (auto& row : *rows) {
    if (!row) {
      log_not_stored(row.error());
    } else if (*row) {
      handled.deliveries.push_back({**row, false});
    }
  }
  if (!handled.deliveries.empty()) handled.event = ingest_event::Stored{};
  return handled;
}

IngestIntake::Handled IngestIntake::store_test(const CapturedNotification& notification) {
  auto rows = store_captured(*pipeline_.store, std::span(&notification, 1));
  if (!rows) return {{}, ingest_event::TestDone{std::unexpected(std::move(rows.error()))}};
  auto& row = rows->front();
  if (!row) return {{}, ingest_event::TestDone{std::unexpected(std::move(row.error()))}};
  if (!*row) return {{}, ingest_event::TestDone{IngestOutcome{ingest_outcome::Empty{}}}};
  return {{{**row, true}}, ingest_event::Stored{}};
}

}  // namespace j4::capture
