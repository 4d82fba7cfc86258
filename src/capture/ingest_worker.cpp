#include "capture/ingest_worker.hpp"

#include <type_traits>

#include "core/log/log.hpp"

namespace j4::capture {

IngestWorker::IngestWorker(IngestPipeline pipeline, SecretSlotMaker make_slot)
    : pipeline_(std::move(pipeline)), make_slot_(std::move(make_slot)) {}

IngestEvent IngestWorker::handle(IngestJob job) {
  return std::visit(
      [&](auto& j) -> IngestEvent {
        using J = std::decay_t<decltype(j)>;
        if constexpr (std::is_same_v<J, ingest_job::Batch>) {
          for (const auto& notification : j.notifications) {
            if (auto outcome = run_ingest_pipeline(pipeline_, notification); !outcome) {
              log::error("j4_workspace_suite::app",
                         "pipeline failed on a captured notification: {}",
                         outcome.error().display());
            }
          }
          return ingest_event::BatchDone{};
        } else if constexpr (std::is_same_v<J, ingest_job::Test>) {
          return ingest_event::TestDone{run_ingest_pipeline(pipeline_, j.notification)};
        } else if constexpr (std::is_same_v<J, ingest_job::SavePairing>) {
          return ingest_event::PairingSaved{save_orvo_pairing(pipeline_, make_slot_, j.save)};
        } else {
          return ingest_event::Unpaired{unpair_orvo(pipeline_, make_slot_)};
        }
      },
      job);
}

}  // namespace j4::capture
