/*
 * Implements sending commands to the mesh worker, the UI's handle on it, and the handle's Shutdown
 * when it is destroyed. A moved-from handle is left holding an empty sender, so it sends nothing,
 * and only one Shutdown reaches the worker.
 */
#include "core/mesh_worker/mesh_runtime.hpp"

#include "core/log/log.hpp"

namespace j4::core::mesh_worker {

bool MeshCommandSender::send(MeshCommand command) {
  // A default-constructed sender has no channel; it drops the command without logging.
  if (!commands_) return false;
  if (!commands_->send(std::move(command))) {
    log::error(kMeshRuntimeLogTarget, "mesh worker is gone; command dropped");
    return false;
  }
  return true;
}

// The source gets an empty sender so that its destructor sends no second Shutdown.
MeshRuntime::MeshRuntime(MeshRuntime&& other) noexcept
    : commands_(std::exchange(other.commands_, MeshCommandSender())),
      events_(std::move(other.events_)) {}

MeshRuntime& MeshRuntime::operator=(MeshRuntime&& other) noexcept {
  if (this != &other) {
    // The handle being overwritten first tells its own worker to shut down.
    shut_down();
    commands_ = std::exchange(other.commands_, MeshCommandSender());
    events_ = std::move(other.events_);
  }
  return *this;
}

MeshRuntime::~MeshRuntime() { shut_down(); }

void MeshRuntime::shut_down() {
  // At exit a worker that already ended needs no word about it.
  if (commands_.commands_) commands_.commands_->try_send(mesh_command::Shutdown{});
}

std::pair<MeshRuntime, MeshWorkerChannels> MeshRuntime::make() {
  auto [command_tx, command_rx] = make_channel<MeshCommand>();
  auto [event_tx, event_rx] = make_channel<MeshWorkerEvent>();
  return {MeshRuntime(std::move(command_tx), std::move(event_rx)),
          MeshWorkerChannels{std::move(command_rx), std::move(event_tx)}};
}

}  // namespace j4::core::mesh_worker
