#pragma once
// The ingest side that takes the UI's jobs, in order: it stores the
// notifications of each batch at once ("PENDING", one transaction a batch)
// and hands the stored rows on for forwarding, and it carries out the
// pairing buttons.

#include <cstdint>
#include <optional>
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
  // as "pipeline failed on a captured notification: " and the error); a test
  // notification is stored, and TestDone comes only from its forwarding,
  // unless it was blank or could not be stored; a pairing change is carried
  // out and reported.
  Handled handle(IngestJob job);

 private:
  Handled store_batch(const std::vector<CapturedNotification>& notifications);
  Handled store_test(const CapturedNotification& notification);

  IngestPipeline pipeline_;
  SecretSlotMaker make_slot_;
};

}  // namespace j4::capture
