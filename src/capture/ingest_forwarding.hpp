#pragma once
// The forwarding side of the ingest threads: one stored notification at a
// time, in the order they were stored.

#include "capture/ingest_intake.hpp"
#include "capture/ingest_messages.hpp"
#include "capture/ingest_pipeline.hpp"

namespace j4::capture {

// Forwards `delivery`'s row (forward_stored) and returns what the UI learns
// of it: TestDone with the outcome for a test notification, Forwarded
// otherwise; the failure of a captured one is logged at error level (target
// j4_workspace_suite::app) as "pipeline failed on a captured notification: "
// and the error.
IngestEvent forward_delivery(IngestPipeline& pipeline, const PendingDelivery& delivery);

}  // namespace j4::capture
