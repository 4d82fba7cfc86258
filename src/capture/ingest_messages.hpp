#pragma once
// What the UI hands the ingest threads, and what comes back. Jobs are taken
// one at a time in the order they were sent (one first-in first-out queue);
// the notifications they store are forwarded in that order too, so a pairing
// change applies to every notification forwarded after it.

#include <optional>
#include <variant>
#include <vector>

#include "capture/captured_notification.hpp"
#include "capture/ingest_pipeline.hpp"
#include "capture/orvo_pairing.hpp"
#include "core/util/error.hpp"

namespace j4::capture {

namespace ingest_job {
// The notifications one logic step took from the capture channel, in order.
struct Batch {
  std::vector<CapturedNotification> notifications;
};
// A sample notification of the System screen.
struct Test {
  CapturedNotification notification;
};
struct SavePairing {
  PairingSave save;
};
struct Unpair {};
}  // namespace ingest_job

using IngestJob =
    std::variant<ingest_job::Batch, ingest_job::Test, ingest_job::SavePairing, ingest_job::Unpair>;

namespace ingest_event {
// Notifications were stored, waiting for their delivery: the lists may show
// them (errors were logged on the thread).
struct Stored {};
// A stored notification's delivery was recorded (or its failure logged).
struct Forwarded {};
struct TestDone {
  core::Result<IngestOutcome> outcome;
};
struct PairingSaved {
  PairingSaveResult result;
};
struct Unpaired {
  std::optional<PairingFailure> failure;
};
}  // namespace ingest_event

using IngestEvent =
    std::variant<ingest_event::Stored, ingest_event::Forwarded, ingest_event::TestDone,
                 ingest_event::PairingSaved, ingest_event::Unpaired>;

}  // namespace j4::capture
