#pragma once
// The ingest side that takes the UI's jobs, in order: it stores the
// notifications of each batch at once (one transaction a batch: "SKIPPED"
// with their deliveries rows when the pairing row says that nothing is to be
// sent, otherwise "PENDING") and hands the rows waiting on for forwarding,
// and it carries out the pairing buttons.
//
// While another connection holds the store's lock, a batch is kept and tried
// again (core/store/busy_retry.hpp) until the pipeline's deadline; it is given
// up only for a failure that retrying cannot mend (a full disk, a read-only or
// corrupt file) or once that deadline has passed, and the log says how many
// notifications were given up and why.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture/ingest_messages.hpp"
#include "capture/ingest_pipeline.hpp"

namespace j4::capture {

// A stored notification waiting for its delivery. `test`: the System
// screen's sample, whose outcome the screen shows.
struct PendingDelivery {
  std::int64_t row_id = 0;
  bool test = false;
  friend bool operator==(const PendingDelivery&, const PendingDelivery&) = default;
};

class IngestIntake {
 public:
  IngestIntake(IngestPipeline pipeline, SecretSlotMaker make_slot);

  struct Handled {
    std::vector<PendingDelivery> deliveries;  // to forward, in the order stored
    std::optional<IngestEvent> event;         // for the UI
  };
  // A batch is stored (Stored when anything was; a notification that could
  // not be stored is logged at error level, target j4_workspace_suite::app,
  // as "pipeline failed on a captured notification: " and the error; a batch
  // given up as "<n> captured notifications were given up, not stored; " and
  // why); a test notification is stored, and TestDone comes only from its
  // forwarding, unless it was blank, could not be stored or was stored
  // skipped; a pairing change is carried out and reported.
  Handled handle(IngestJob job);

 private:
  // store_captured, tried again while the store is busy (a warning says so
  // the first time); a batch given up is logged.
  core::Result<StoredBatch> store(std::span<const CapturedNotification> notifications);
  Handled store_batch(const std::vector<CapturedNotification>& notifications);
  Handled store_test(const CapturedNotification& notification);

  IngestPipeline pipeline_;
  SecretSlotMaker make_slot_;
};

}  // namespace j4::capture
