/*
 * Builds the snapshot the mesh worker hands its UI and sends it over the worker's event channel.
 * mesh_status_of copies the state's fields and runs the clipboard probe again on every call.
 * publish_mesh_status wraps that snapshot in a Status event. log_mesh_failure pairs an error-level
 * log line carrying the full error with a Failure event that carries only the context.
 */
#include "peer/mesh_worker_report.hpp"

#include <memory>
#include <string>

#include "core/log/log.hpp"
#include "core/mesh_worker/mesh_runtime.hpp"

namespace j4::peer {

namespace mw = core::mesh_worker;

mw::MeshStatus mesh_status_of(MeshWorkerState& state) {
  mw::MeshStatus status;
  status.last_sync_ms = state.last_sync_ms;
  // A state built without a clipboard factory has no backend and reports a default probe.
  // Otherwise the probe runs here, so every publish pays its cost.
  status.clipboard = state.clipboard ? state.clipboard->probe() : mw::ClipboardProbe{};
  status.peer = state.peer;
  status.refused_signals = state.refused_signals;
  status.refused_signals_omitted = state.refused_signals_omitted;
  status.policy = state.policy;
  status.last_error = state.last_error;
  status.direct_link_status = std::string(kDirectLinkStatus);
  status.sync_interval_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(state.sync_interval).count();
  // Only presence is reported: the slot is read and the value dropped.
  status.has_credential = state.slots.token->get().has_value();
  return status;
}

void publish_mesh_status(MeshWorkerState& state) {
  state.events.send(
      mw::mesh_event::Status{std::make_unique<mw::MeshStatus>(mesh_status_of(state))});
}

void log_mesh_failure(MeshWorkerState& state, std::string_view context, const core::Error& error) {
  log::error(mw::kMeshRuntimeLogTarget, "{}: {}", context, error.display());
  state.events.send(mw::mesh_event::Failure{std::string(context) + "."});
}

}  // namespace j4::peer
