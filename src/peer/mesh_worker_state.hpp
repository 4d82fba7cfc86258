#pragma once
// What the mesh worker ("j4-mesh") owns: the stored peer and its credential
// slots, the policy in force, the sync state, its own database connection,
// HTTP client and clipboard backend. Only the worker thread touches it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/http/http_client.hpp"
#include "core/mesh/mesh_policy.hpp"
#include "core/mesh_worker/mesh_messages.hpp"
#include "core/secret/secret_slot.hpp"
#include "core/store/local_store.hpp"
#include "core/store/mesh_peer.hpp"
#include "core/util/clock.hpp"
#include "peer/clipboard_backend.hpp"

namespace j4::peer {

// Longest time one mesh service call may take, connecting included.
inline constexpr std::chrono::milliseconds kMeshRequestTimeout{10000};
// Largest sync reply body read; a larger one counts as an empty body.
inline constexpr std::size_t kMaxSyncReplyBytes = 10'485'760;

// What the worker's next wait gave.
struct MeshWait {
  enum class Outcome { Command, DeadlinePassed, Closed };
  Outcome outcome = Outcome::Closed;
  std::optional<core::mesh_worker::MeshCommand> command;  // with Command
};

// The worker's wait for its next command between sync rounds.
class MeshTimer {
 public:
  virtual ~MeshTimer() = default;
  // The next command, waiting at most `interval` for one.
  virtual MeshWait wait(core::Receiver<core::mesh_worker::MeshCommand>& commands,
                        std::chrono::seconds interval) = 0;
};

// Waits on the steady clock.
class RealMeshTimer final : public MeshTimer {
 public:
  MeshWait wait(core::Receiver<core::mesh_worker::MeshCommand>& commands,
                std::chrono::seconds interval) override;
};

// What the worker is built with; tests give their own. The thread holds these
// by shared_ptr, since it may outlive the code that started it.
struct MeshWorkerSetup {
  std::shared_ptr<core::secret::SecretStoreCell> secrets;
  std::shared_ptr<const core::Clock> clock;
  std::function<std::unique_ptr<ClipboardBackend>()> clipboard;
  std::shared_ptr<MeshTimer> timer;
  // A CA file the HTTP client trusts besides the system's (HTTPS fakes).
  std::optional<std::string> ca_file;
};

// The process-wide credential store, the system clock, the X11 clipboard of
// the process's DISPLAY and real waits.
MeshWorkerSetup default_mesh_worker_setup();

struct MeshWorkerState {
  std::optional<std::int64_t> last_sync_ms;
  core::Sender<core::mesh_worker::MeshWorkerEvent> events;
  core::store::MeshPeer peer;
  std::vector<core::mesh_worker::RefusedSignal> refused_signals;  // at most kMaxRefusedSignals
  std::size_t refused_signals_omitted = 0;                        // refused past those
  std::optional<core::mesh::MeshPolicy> policy;
  std::optional<std::string> last_error;
  std::chrono::seconds sync_interval;
  core::store::LocalStore store;
  core::http::Client http;
  std::unique_ptr<ClipboardBackend> clipboard;
  core::secret::MeshSecretSlots slots;  // of peer.peer_id
  core::mesh_worker::MeshLinkState link_state = core::mesh_worker::MeshLinkState::Background;
  std::shared_ptr<core::secret::SecretStoreCell> secrets;
  std::shared_ptr<const core::Clock> clock;
};

// Opens the store at `database`, reads the stored peer (the template peer when
// there is none) and its policy, and builds the state with the start values.
// Fails with the store's error; nothing is logged or sent.
core::Result<MeshWorkerState> open_mesh_worker_state(
    core::Sender<core::mesh_worker::MeshWorkerEvent> events, const std::filesystem::path& database,
    const MeshWorkerSetup& setup);

// The slots of `peer_id` in the state's credential store.
core::secret::MeshSecretSlots mesh_slots_for(const MeshWorkerState& state,
                                             std::string_view peer_id);

}  // namespace j4::peer
