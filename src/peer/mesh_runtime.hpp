#pragma once
// The UI's handle on the mesh worker: the sending end of its commands and the
// receiving end of its events. The application object holds one only while
// the worker thread runs (or ran); without one, mesh commands go nowhere.

#include <utility>

#include "core/util/channel.hpp"
#include "peer/mesh_messages.hpp"

namespace j4::peer {

inline constexpr const char* kMeshRuntimeLogTarget = "j4_workspace_suite::mesh_runtime";

// The worker's ends of the two channels.
struct MeshWorkerChannels {
  core::Receiver<MeshCommand> commands;
  core::Sender<MeshWorkerEvent> events;
};

class MeshRuntime {
 public:
  MeshRuntime(core::Sender<MeshCommand> commands, core::Receiver<MeshWorkerEvent> events)
      : commands_(std::move(commands)), events_(std::move(events)), attached_(true) {}
  MeshRuntime(MeshRuntime&& other) noexcept;
  MeshRuntime& operator=(MeshRuntime&& other) noexcept;
  MeshRuntime(const MeshRuntime&) = delete;
  MeshRuntime& operator=(const MeshRuntime&) = delete;
  // Sends the worker Shutdown without waiting for it to end.
  ~MeshRuntime();

  // Hands `command` to the worker. When the worker has ended, the command is
  // dropped with the error line "mesh worker is gone; command dropped". Never
  // waits (the channel is unbounded).
  void send(MeshCommand command);

  // The worker's events; drained by the frame loop without waiting.
  core::Receiver<MeshWorkerEvent>& events() { return events_; }

  // A new pair of channels: the UI's handle and the worker's ends.
  static std::pair<MeshRuntime, MeshWorkerChannels> make();

 private:
  core::Sender<MeshCommand> commands_;
  core::Receiver<MeshWorkerEvent> events_;
  bool attached_ = false;  // false once moved from
};

}  // namespace j4::peer
