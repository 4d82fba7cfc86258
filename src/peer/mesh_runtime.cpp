/*
 * Implements the UI's handle on the mesh worker. Moving a handle transfers both channel ends and
 * clears the source's attached flag, so a moved-from handle neither sends commands nor sends
 * Shutdown when destroyed.
 */
#include "peer/mesh_runtime.hpp"

#include "core/log/log.hpp"

namespace j4::peer {

MeshRuntime::MeshRuntime(MeshRuntime&& other) noexcept
    : commands_(std::move(other.commands_)),
      events_(std::move(other.events_)),
      attached_(std::exchange(other.attached_, false)) {}

MeshRuntime& MeshRuntime::operator=(MeshRuntime&& other) noexcept {
  if (this != &other) {
    // The handle being overwritten tells its own worker to shut down before it takes the other's
    // channels.
    if (attached_) commands_.try_send(mesh_command::Shutdown{});
    commands_ = std::move(other.commands_);
    events_ = std::move(other.events_);
    attached_ = std::exchange(other.attached_, false);
  }
  return *this;
}

MeshRuntime::~MeshRuntime() {
  // At exit a worker that already ended needs no word about it.
  if (attached_) commands_.try_send(mesh_command::Shutdown{});
}

void MeshRuntime::send(MeshCommand command) {
  if (!attached_) return;
  // A failed send is logged once and the command is lost, not retried.
  if (!commands_.send(std::move(command))) {
    log::error(kMeshRuntimeLogTarget, "mesh worker is gone; command dropped");
  }
}

// Each channel is split crosswise: the UI keeps the command sender and event receiver, and the
// worker gets the opposite ends.
std::pair<MeshRuntime, MeshWorkerChannels> MeshRuntime::make() {
  auto [command_tx, command_rx] = core::make_channel<MeshCommand>();
  auto [event_tx, event_rx] = core::make_channel<MeshWorkerEvent>();
  return {MeshRuntime(std::move(command_tx), std::move(event_rx)),
          MeshWorkerChannels{std::move(command_rx), std::move(event_tx)}};
}

}  // namespace j4::peer
