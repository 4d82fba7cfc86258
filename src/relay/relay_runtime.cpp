#include "relay/relay_runtime.hpp"

#include "core/log/log.hpp"

namespace j4::relay {

RelayRuntime::RelayRuntime(RelayRuntime&& other) noexcept
    : commands_(std::move(other.commands_)),
      messages_(std::move(other.messages_)),
      worker_(std::move(other.worker_)),
      attached_(std::exchange(other.attached_, false)) {}

RelayRuntime::~RelayRuntime() {
  if (!attached_) return;
  commands_.try_send(relay_command::Shutdown{});
  if (worker_.joinable() && !worker_.join_for(kRelayShutdownWait)) {
    log::warn(kRelayRuntimeLogTarget, "relay worker still busy at close; leaving it to the exit");
  }
}

bool RelayRuntime::send(RelayCommand command) {
  if (!attached_) return false;
  if (!commands_.send(std::move(command))) {
    log::error(kRelayRuntimeLogTarget, "relay worker is gone; command dropped");
    return false;
  }
  return true;
}

std::pair<RelayRuntime::Ends, RelayWorkerChannels> RelayRuntime::make_channels() {
  auto [command_tx, command_rx] = core::make_channel<RelayCommand>();
  auto [message_tx, message_rx] = core::make_channel<RelayUiMessage>();
  return {Ends{std::move(command_tx), std::move(message_rx)},
          RelayWorkerChannels{std::move(command_rx), std::move(message_tx)}};
}

}  // namespace j4::relay
