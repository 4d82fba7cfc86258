/*
 * Turns one waiting delivery into the event the UI receives. It forwards the stored row, hands a
 * test's outcome back, and only logs a captured notification's failure.
 */
#include "capture/ingest_forwarding.hpp"

#include "core/log/log.hpp"

namespace j4::capture {

IngestEvent forward_delivery(IngestPipeline& pipeline, const PendingDelivery& delivery) {
  auto outcome = forward_stored(pipeline, delivery.row_id);
  if (delivery.test) return ingest_event::TestDone{std::move(outcome)};
  if (!outcome) {
    log::error("j4_workspace_suite::app", "pipeline failed on a captured notification: {}",
               outcome.error().display());
  }
  return ingest_event::Forwarded{};
}

}  // namespace j4::capture
