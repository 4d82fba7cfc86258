#pragma once
// What the UI and the mesh worker ("j4-mesh") say to each other: the commands
// the UI sends, the status snapshots and failures the worker sends back.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/mesh/mesh_policy.hpp"
#include "core/store/mesh_peer.hpp"
#include "core/util/channel.hpp"

namespace j4::peer {

// How the UI is looking at the mesh; reported in every sync. The numbers are fixed.
enum class MeshLinkState : std::uint8_t { Foreground = 0, Linked = 1, Background = 2 };

// "foreground", "linked" or "background".
std::string_view mesh_link_state_text(MeshLinkState state);

// A pairing handed to the worker.
struct MeshEnrollment {
  std::string base_url;
  std::string peer_id;
  std::string label;
  std::string space_label;
  std::string token;  // the peer credential; may be blank
  bool open = false;  // profile open; capture_only otherwise
  bool active = false;
};

namespace mesh_command {
struct SavePair {
  std::unique_ptr<MeshEnrollment> enrollment;
};
struct Enroll {
  MeshEnrollment enrollment;
  core::Sender<bool> reply;  // whether it was saved; at most one value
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

// The worker's view after each of its steps; a new value every time.
struct MeshStatus {
  std::optional<std::int64_t> last_sync_ms;
  core::store::MeshPeer peer;
  std::vector<std::pair<std::string, std::string>> refused_signals;  // (signal id, code)
  std::optional<core::mesh::MeshPolicy> policy;
  std::optional<std::string> last_error;
  std::string direct_link_status;
  std::int64_t sync_interval_ms = 0;
  bool has_credential = false;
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

}  // namespace j4::peer
