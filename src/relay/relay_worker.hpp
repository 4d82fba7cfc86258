#pragma once
// The relay worker, body of the thread "j4-relay-ui": the desktop's owner of
// what must outlive a daemon (the relay_bridge row, the "relay-token"
// credential) and of the running daemon itself. It handles the UI's commands
// one at a time, keeps only the events of the daemon it started last (each
// daemon's observer carries its generation), and after every change sends the
// UI a RelayUiState, then the command's RelayNotice, if any.
//
// A daemon runs exactly while the bridge is paired, a non-blank credential was
// read and lending is on. A replaced daemon is let go: its threads are
// detached, never joined, and finish on their own; its claim in flight ends
// at once, so only a heartbeat or result post (15 s at most) outlasts it.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/secret/secret_slot.hpp"
#include "core/util/channel.hpp"
#include "core/util/clock.hpp"
#include "relay/host_probe.hpp"
#include "relay/http_transport.hpp"
#include "relay/relay_daemon.hpp"
#include "relay/relay_messages.hpp"

namespace j4::relay {

// How long Shutdown waits for a running daemon's threads.
inline constexpr std::chrono::milliseconds kDaemonShutdownWait{1500};

// What the worker works through; made once per worker.
struct RelayWorkerDeps {
  std::shared_ptr<const HttpTransport> transport;
  std::shared_ptr<const core::Clock> clock;
  std::shared_ptr<const HostProbe> probe;
  std::unique_ptr<core::secret::SecretSlot> credential;  // the "relay-token" entry
  std::string default_relay_url;  // the relay service's address of this release
  ThreadSpawner spawn;            // starts the daemon threads
  std::chrono::milliseconds daemon_shutdown_wait = kDaemonShutdownWait;
};

// The desktop's: the HTTP transport (relay agent with the environment's
// proxy, Ollama agent without), the system clock, this host's probe, the
// "relay-token" entry of the process-wide credential store, the release's
// relay address and system threads.
RelayWorkerDeps desktop_relay_worker_deps();

// The worker's ends of its channels.
struct RelayWorkerChannels {
  core::Receiver<RelayWorkerMessage> commands;  // commands and daemon events
  core::Sender<RelayUiMessage> messages;
  // Copied into each daemon's observer. The worker holds one, so its inbox
  // never closes on its own: it ends on Shutdown, which RelayRuntime always sends.
  core::Sender<RelayWorkerMessage> daemon_events;
};

// Opens its own store connection and reads the bridge row (either failing:
// "relay worker did not start: " and the error at error level, and the thread
// ends without a state), starts a daemon when one should run, publishes the
// first state, then handles messages until Shutdown.
void relay_worker_main(RelayWorkerChannels channels, std::filesystem::path database,
                       RelayWorkerDeps deps);

}  // namespace j4::relay
