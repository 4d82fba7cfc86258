/*
 * Owns the UI side of the relay worker. make_channels builds a command channel into the worker and
 * a message channel back to the UI. start_relay_runtime starts the worker thread on the worker's
 * ends and only then wraps the UI's ends and the thread in a RelayRuntime. A move clears attached_
 * in the source, so only the object moved into sends commands and shuts the worker down.
 */
#include "relay/relay_runtime.hpp"

#include "core/log/log.hpp"

namespace j4::relay {

// std::exchange leaves other.attached_ false, so the moved-from object's destructor neither sends
// Shutdown nor joins.
RelayRuntime::RelayRuntime(RelayRuntime&& other) noexcept
    : commands_(std::move(other.commands_)),
      messages_(std::move(other.messages_)),
      worker_(std::move(other.worker_)),
      shutdown_wait_(other.shutdown_wait_),
      attached_(std::exchange(other.attached_, false)) {}

RelayRuntime::~RelayRuntime() {
  if (!attached_) return;
  // The send's result is not checked; the join below is bounded by shutdown_wait_ either way.
  commands_.try_send(RelayCommand(relay_command::Shutdown{}));
  // When the wait runs out, the thread is left running and only a warning is logged.
  if (worker_.joinable() && !worker_.join_for(shutdown_wait_)) {
    log::warn(kRelayRuntimeLogTarget, "relay worker still busy at close; leaving it to the exit");
  }
}

bool RelayRuntime::send(RelayCommand command) {
  // A moved-from runtime refuses without logging.
  if (!attached_) return false;
  if (!commands_.send(std::move(command))) {
    log::error(kRelayRuntimeLogTarget, "relay worker is gone; command dropped");
    return false;
  }
  return true;
}

std::pair<RelayRuntime::Ends, RelayWorkerChannels> RelayRuntime::make_channels() {
  auto [command_tx, command_rx] = core::make_channel<RelayWorkerMessage>();
  auto [message_tx, message_rx] = core::make_channel<RelayUiMessage>();
  // The worker gets a copy of command_tx as well as the command receiver. The copy must be taken
  // here, before command_tx is moved into Ends on the next line.
  RelayWorkerChannels worker{std::move(command_rx), std::move(message_tx), command_tx};
  return {Ends{std::move(command_tx), std::move(message_rx)}, std::move(worker)};
}

core::Result<RelayRuntime> start_relay_runtime(const std::filesystem::path& database,
                                               RelayWorkerDeps deps,
                                               std::chrono::milliseconds shutdown_wait) {
  auto [ui, worker] = RelayRuntime::make_channels();
  // The lambda is mutable so that the captured channels, path and deps can be moved into
  // relay_worker_main; database is captured by copy, so the caller keeps its own.
  auto thread = core::start_thread(kRelayWorkerThreadName, [channels = std::move(worker), database,
                                                            deps = std::move(deps)]() mutable {
    relay_worker_main(std::move(channels), std::move(database), std::move(deps));
  });
  // On failure the error is returned and no runtime is built.
  if (!thread) return std::unexpected(std::move(thread.error()));
  return RelayRuntime(std::move(ui.commands), std::move(ui.messages), std::move(*thread),
                      shutdown_wait);
}

}  // namespace j4::relay
