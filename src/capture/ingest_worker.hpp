#pragma once
// The ingest thread's handling of one job: the pipeline over each notification
// of a batch, a test notification, or a pairing change.

#include "capture/ingest_messages.hpp"
#include "capture/ingest_pipeline.hpp"

namespace j4::capture {

class IngestWorker {
 public:
  IngestWorker(IngestPipeline pipeline, SecretSlotMaker make_slot);

  // The event that reports the job. A pipeline error on a notification of a
  // batch is logged at error level (target j4_workspace_suite::app) as
  // "pipeline failed on a captured notification: " and the error; the batch
  // goes on with the next one.
  IngestEvent handle(IngestJob job);

  IngestPipeline& pipeline() { return pipeline_; }

 private:
  IngestPipeline pipeline_;
  SecretSlotMaker make_slot_;
};

}  // namespace j4::capture
