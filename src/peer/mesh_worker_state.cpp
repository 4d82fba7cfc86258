/*
 * Builds the mesh worker's state and its production setup. default_mesh_worker_setup wires
 * process-wide services through shared_ptrs with no-op deleters. open_mesh_worker_state loads the
 * store, then the peer, then the policy, returning the first error it meets, and then assembles
 * the HTTP client, the clipboard and the credential slots. RealMeshTimer gives the worker its wait
 * between rounds: the next command if one arrives in time, or else whether the channel closed or
 * the interval ran out.
 */
#include "peer/mesh_worker_state.hpp"

#include "core/secret/default_secret_store.hpp"
#include "core/util/env.hpp"
#include "peer/clipboard_backend_xcb.hpp"
#include "peer/mesh_policy_rows.hpp"
#include "peer/mesh_sync_rules.hpp"

namespace j4::peer {

MeshWait RealMeshTimer::wait(core::Receiver<core::mesh_worker::MeshCommand>& commands,
                             std::chrono::seconds interval) {
  // steady_deadline_after saturates instead of overflowing: no deadline then.
  if (auto command = commands.recv_until(core::steady_deadline_after(interval))) {
    return {MeshWait::Outcome::Command, std::move(*command)};
  }
  // An empty receive means either a closed channel or a passed deadline, and is_closed tells the
  // two apart. A closed channel is reported as Closed even if the deadline has also passed.
  if (commands.is_closed()) return {MeshWait::Outcome::Closed, std::nullopt};
  return {MeshWait::Outcome::DeadlinePassed, std::nullopt};
}

MeshWorkerSetup default_mesh_worker_setup() {
  MeshWorkerSetup setup;
  // Process-wide and never destroyed: nothing to release.
  setup.secrets = std::shared_ptr<core::secret::SecretStoreCell>(
      &core::secret::default_secret_store(), [](core::secret::SecretStoreCell*) {});
  setup.clock =
      std::shared_ptr<const core::Clock>(&core::SystemClock::instance(), [](const core::Clock*) {});
  // The setup holds a factory rather than a backend. open_mesh_worker_state calls it once per
  // state. An empty function leaves the state's clipboard null, which mesh_status_of reports as a
  // default probe.
  setup.clipboard = [] { return make_xcb_clipboard_backend(core::process_env()); };
  setup.timer = std::make_shared<RealMeshTimer>();
  return setup;
}

core::secret::MeshSecretSlots mesh_slots_for(const MeshWorkerState& state,
                                             std::string_view peer_id) {
  return core::secret::mesh_secret_slots(peer_id, *state.secrets);
}

core::Result<MeshWorkerState> open_mesh_worker_state(
    core::Sender<core::mesh_worker::MeshWorkerEvent> events, const std::filesystem::path& database,
    const MeshWorkerSetup& setup) {
  auto store = core::store::open_local_store(database);
  if (!store) return std::unexpected(std::move(store.error()));
  auto peer = core::store::load_mesh_peer(*store);
  if (!peer) return std::unexpected(std::move(peer.error()));
  // The clock's wall time is passed so the loaded policy can be weighed against the present
  // moment. In the tests, a peer without a lease yields no policy.
  auto policy = load_mesh_policy(*store, setup.clock->wall_ms());
  if (!policy) return std::unexpected(std::move(policy.error()));

  core::http::ClientOptions options;
  options.timeout = kMeshRequestTimeout;
  options.max_body_bytes = kMaxSyncReplyBytes;
  // With non_2xx_is_error off, a 4xx or 5xx comes back as a reply whose body can be read rather
  // than as a transport error.
  options.non_2xx_is_error = false;  // a refused call's body names the error
  // The calls carry the peer credential: a 3xx is handed back as a refused
  // call, never followed to an origin that could answer in the service's name.
  options.redirects = core::http::RedirectPolicy::Return;
  options.ca_file = setup.ca_file;

  // The slots are keyed by the loaded peer's id, so they reach only that peer's entries. For
  // another id, mesh_slots_for builds fresh slots from the same store.
  auto slots = core::secret::mesh_secret_slots(peer->peer_id, *setup.secrets);
  MeshWorkerState state{
      .last_sync_ms = std::nullopt,
      .events = std::move(events),
      .peer = std::move(*peer),
      .refused_signals = {},
      .refused_signals_omitted = 0,
      .policy = std::move(*policy),
      .last_error = std::nullopt,
      .sync_interval = kDefaultSyncInterval,
      .store = std::move(*store),
      .http = core::http::Client(std::move(options)),
      .clipboard = setup.clipboard ? setup.clipboard() : nullptr,
      .slots = std::move(slots),
      .link_state = core::mesh_worker::MeshLinkState::Background,
      .secrets = setup.secrets,
      .clock = setup.clock,
  };
  return state;
}

}  // namespace j4::peer
