#pragma once
// What the UI (and the Space activation) and the mesh worker ("j4-mesh") say to
// each other: the commands the worker takes, the status snapshots and failures
// it sends back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/mesh/mesh_policy.hpp"
#include "core/mesh_worker/clipboard_probe.hpp"
#include "core/mesh_worker/enroll_settlement.hpp"
#include "core/mesh_worker/mesh_enrollment.hpp"
#include "core/mesh_worker/mesh_link_state.hpp"
#include "core/store/mesh_peer.hpp"
#include "core/util/channel.hpp"

namespace j4::core::mesh_worker {

namespace mesh_command {
// The Mesh screen's "Salvar par".
struct SavePair {
  std::unique_ptr<MeshEnrollment> enrollment;
};
// The Space activation's enrollment: saved, then answered on `reply` (whether
// it was saved; at most one value), settled against the activation's deadline.
struct Enroll {
  MeshEnrollment enrollment;
  Sender<bool> reply;
  std::shared_ptr<EnrollSettlement> settlement;
};
struct Unpair {};
struct SyncNow {};
struct SetLinkState {
  MeshLinkState state = MeshLinkState::Background;
};
struct Shutdown {};
}  // namespace mesh_command

using MeshCommand =
    std::variant<mesh_command::SavePair, mesh_command::Enroll, mesh_command::Unpair,
                 mesh_command::SyncNow, mesh_command::SetLinkState, mesh_command::Shutdown>;

// An Enroll ready to send, and the activation's ends of it.
struct EnrollRequest {
  MeshCommand command;
  Receiver<bool> reply;
  std::shared_ptr<EnrollSettlement> settlement;
};
EnrollRequest make_enroll_request(MeshEnrollment enrollment, EnrollSettlement::TimePoint deadline);

// A signal of another peer that the last sync refused, with the code's text.
struct RefusedSignal {
  std::string signal_id;
  std::string code;
  friend bool operator==(const RefusedSignal&, const RefusedSignal&) = default;
};

// The worker's view after each of its steps; a new value every time.
struct MeshStatus {
  // Unix milliseconds of the last sync that got a readable 2xx reply.
  std::optional<std::int64_t> last_sync_ms;
  ClipboardProbe clipboard;
  store::MeshPeer peer;
  // The first refusals of the last sync, at most a few dozen, and how many
  // more there were.
  std::vector<RefusedSignal> refused_signals;
  std::size_t refused_signals_omitted = 0;
  std::optional<mesh::MeshPolicy> policy;
  std::optional<std::string> last_error;
  // Always "direct_link_unavailable" in this version.
  std::string direct_link_status;
  std::int64_t sync_interval_ms = 0;
  // Whether the peer credential is in the credential store (never its value).
  bool has_credential = false;

  friend bool operator==(const MeshStatus&, const MeshStatus&) = default;
};

namespace mesh_event {
struct Status {
  std::unique_ptr<MeshStatus> status;
};
struct Failure {
  std::string text;  // for the status line, danger tone
};
}  // namespace mesh_event

using MeshWorkerEvent = std::variant<mesh_event::Status, mesh_event::Failure>;

}  // namespace j4::core::mesh_worker
